#pragma once

// Case folding of protocol text (schemes, host names, header names, media
// types): only the ASCII capitals change, whatever the process's locale.

#include <string>

namespace sidecar_platform {

// text with A to Z made a to z; every other byte unchanged.
inline std::string asciiLowercased(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace sidecar_platform
