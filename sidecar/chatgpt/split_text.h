#pragma once

// Text cut into pieces at a separator, as tokens, HTTP requests and OAuth
// scope lists are written.

#include <string>
#include <string_view>
#include <vector>

// The pieces of text between the separators, empty ones included: n
// separators give n + 1 pieces.
inline std::vector<std::string> splitAt(const std::string& text, std::string_view separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        pieces.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return pieces;
        start = end + separator.size();
    }
}

// The words of text separated by spaces (U+0020 only); runs of several spaces
// and spaces at the ends give no empty words.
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
