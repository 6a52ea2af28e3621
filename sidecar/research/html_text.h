#pragma once

// Plain text and links of fetched HTML, by regular expressions over the whole
// text (no tree is built). Lengths are user-perceived characters. Neither
// function reads files or the network, and neither fails.

#include "host/json_values.h"

#include <string>
#include <string_view>
#include <vector>

namespace platform {
class URL;
}

namespace BrowserResearch {

struct PageLink {
    std::string title;  // anchor text as plain text, at most 160 characters
    std::string url;    // absolute http or https address without user information
};

// One trimmed line of text: script, style, noscript, template and form
// elements removed, every other tag replaced by a space, six entities decoded
// (&nbsp; &amp; &lt; &gt; &quot; &#39;, in that order), white space collapsed.
std::string htmlToText(std::string_view html);

// The distinct http and https links of the page, resolved against base, with
// a non-empty anchor text; at most 60, in the order of their anchors.
std::vector<PageLink> extractPageLinks(std::string_view html, const platform::URL& base);

Json pageLinkJson(const PageLink& link);

}  // namespace BrowserResearch
