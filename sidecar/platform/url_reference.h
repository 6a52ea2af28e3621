#pragma once

// The path and query items of a relative reference such as an HTTP request
// target, percent-decoded, or none when the text is no such reference.
// Absolute addresses are read with sidecar_platform::URL.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sidecar_platform {

struct URLQueryItem {
    std::string name;
    std::optional<std::string> value;  // none for an item without "="
};

struct URLReference {
    std::string path;                                // percent-decoded
    std::optional<std::vector<URLQueryItem>> query;  // none without "?"
};

// A relative reference made of a path, an optional query and an optional
// fragment. None when it holds a byte outside visible ASCII, a scheme or an
// authority, or a "%" that is not followed by two hexadecimal digits. Query
// items are split at "&" and each at its first "="; names and values are
// percent-decoded ("+" stays "+"); an empty item between two "&" is dropped.
std::optional<URLReference> parseURLReference(std::string_view text);

}  // namespace sidecar_platform
