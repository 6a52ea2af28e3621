#pragma once

// The components of a URI reference (RFC 3986), in the percent-encoded form
// in which they appear in the text. A component that is absent from the text
// is nullopt; one that is present but empty is the empty text (so
// "https://@host/" has an empty user, and "https://:@host/" an empty user and
// an empty password).

#include <optional>
#include <string>
#include <string_view>

namespace exchange_platform {

struct URLComponents {
    // Splits `text` without resolving it against a base. nullopt when `text`
    // is not a URI reference: a character outside the grammar (spaces,
    // controls and non-ASCII bytes included), a malformed percent-escape or
    // IP literal, a port that is not digits or is above 65535, or a colon in
    // the first segment of a relative path. An empty port counts as absent.
    static std::optional<URLComponents> parse(std::string_view text);

    // The components joined again; nullopt when they cannot form a URI
    // reference (a path that does not begin with "/" after a host, or one that
    // begins with "//" without a host).
    std::optional<std::string> string() const;

    std::optional<std::string> scheme;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> host;
    std::optional<std::string> port;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

}  // namespace exchange_platform
