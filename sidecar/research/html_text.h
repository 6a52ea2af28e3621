#pragma once

// Plain text, title and links of fetched HTML, as regular expressions over the
// whole text give them (no tree is built), read in time linear in the text.
// Lengths are user-perceived characters. None of the functions reads files or
// the network, and none fails.

#include "host/json_values.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sidecar_platform {
class URL;
}

struct PageLink {
    std::string title;  // anchor text as plain text, at most 160 characters
    std::string url;    // absolute http or https address without user information
    bool operator==(const PageLink&) const = default;
};

// One trimmed line of text: script, style, noscript, template and form
// elements removed, every other tag replaced by a space, six entities decoded
// (&nbsp; &amp; &lt; &gt; &quot; &#39;, in that order), white space collapsed.
std::string htmlToText(std::string_view html);

// The distinct http and https links of the page, resolved against base, with
// a non-empty anchor text; at most 60, in the order of their anchors.
std::vector<PageLink> extractPageLinks(std::string_view html, const sidecar_platform::URL& base);

// The inner HTML of the first title element: the text after the first ">"
// that follows the first "<title" (any letter case), up to the first
// "</title>"; none when either is missing.
std::optional<std::string> titleElementContent(std::string_view html);

Json pageLinkJson(const PageLink& link);
