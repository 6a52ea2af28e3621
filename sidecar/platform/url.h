#pragma once

// Absolute URLs in the shape the sidecar's code reads them: the scheme as it
// was written, host, port, user information, path and the absolute text.
// Backed by libcurl's URL parser; relative references are resolved by the
// rules of RFC 3986. An international host name is held in its ASCII form
// (UTS #46), in the host and in the absolute text; an address whose host is
// no valid international name does not parse. An address without an
// authority ("data:", "mailto:") parses with no host, except an http or
// https one, which must name a host.

#include <optional>
#include <string>
#include <string_view>

namespace sidecar_platform {

class URL {
public:
    // The URL of an absolute address text, or none when it does not parse.
    static std::optional<URL> parse(const std::string& text);
    // text read as a reference relative to base (an absolute text is taken
    // as it is), or none when the result does not parse.
    static std::optional<URL> resolve(const std::string& text, const URL& base);
    // The file URL of an absolute path, percent-encoded.
    static URL fileURL(const std::string& path);

    const std::string& absoluteString() const { return absoluteString_; }
    // As written in the text (letter case kept).
    const std::string& scheme() const { return scheme_; }
    const std::optional<std::string>& host() const { return host_; }
    const std::optional<std::string>& port() const { return port_; }
    // Present even when empty ("http://@host/" has a user name).
    bool hasUser() const { return hasUser_; }
    bool hasPassword() const { return hasPassword_; }
    // The last component of the percent-decoded path, trailing slashes
    // ignored; "/" for the root path, empty for no path.
    std::string lastPathComponent() const;

private:
    friend class URLBuilder;

    std::string absoluteString_;
    std::string scheme_;
    std::optional<std::string> host_;
    std::optional<std::string> port_;
    bool hasUser_ = false;
    bool hasPassword_ = false;
    std::string path_;  // percent-decoded
};

// Percent-encodes every byte but the unreserved characters of RFC 3986 and
// those of alsoAllowed.
std::string percentEncode(std::string_view text, std::string_view alsoAllowed = "");

}  // namespace sidecar_platform
