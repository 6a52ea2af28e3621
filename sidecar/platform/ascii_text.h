#pragma once

// ASCII helpers for protocol text (schemes, host names, header names, media
// types, escapes), the same whatever the process's locale.

#include <string>

namespace sidecar_platform {

// text with A to Z made a to z; every other byte unchanged.
inline std::string asciiLowercased(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The value of a hexadecimal digit (0-9, a-f, A-F), else -1.
inline int asciiHexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace sidecar_platform
