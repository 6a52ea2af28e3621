#pragma once

// The words of a text separated by spaces (U+0020 only), as an HTTP request
// line and an OAuth scope list are written.

#include <string>
#include <vector>

// The runs of text between spaces; runs of several spaces and spaces at the
// ends give no empty words.
inline std::vector<std::string> splitAtSpaces(const std::string& text) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}
