/*
 * Turns a request target into a decoded path and query items, or none. Unfit bytes and a leading
 * "//" are refused first, then the fragment is cut off and the query is split from the path.
 * Splitting comes before percentDecode, so an encoded separator such as "%26" ends up as data. One
 * malformed escape in the path or the query makes the whole result none.
 */
#include "platform/url_reference.h"

#include "platform/ascii_text.h"

namespace sidecar_platform {
namespace {

std::optional<std::string> percentDecode(std::string_view text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        // Both digits must exist: "%4" has size 2, so at i = 0 the test 2 >= 2 refuses it, while
        // "%41" passes and gives "A".
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = asciiHexDigitValue(text[i + 1]);
        const int low = asciiHexDigitValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return decoded;
}

std::optional<std::vector<URLQueryItem>> queryItems(std::string_view query) {
    std::vector<URLQueryItem> items;
    while (true) {
        const std::size_t end = query.find('&');
        const std::string_view item = query.substr(0, end);
        if (!item.empty()) {
            // Only the first "=" separates, so "a=b=c" has the value "b=c"; without one, substr
            // takes the whole item as the name.
            const std::size_t equals = item.find('=');
            std::optional<std::string> name = percentDecode(item.substr(0, equals));
            if (!name) return std::nullopt;
            URLQueryItem parsed{std::move(*name), std::nullopt};
            if (equals != std::string_view::npos) {
                parsed.value = percentDecode(item.substr(equals + 1));
                if (!parsed.value) return std::nullopt;
            }
            items.push_back(std::move(parsed));
        }
        // Tested after the item is stored, so the last one is kept; an empty query gives an empty
        // list, not none.
        if (end == std::string_view::npos) return items;
        query.remove_prefix(end + 1);
    }
}

}  // namespace

std::optional<URLReference> parseURLReference(std::string_view text) {
    // Bytes from 0x80 up are refused whether char is signed (negative, so below 0x20) or unsigned.
    for (char c : text)
        if (c <= 0x20 || c >= 0x7F) return std::nullopt;
    if (text.starts_with("//")) return std::nullopt;

    // The fragment goes first, so a "?" inside it starts no query.
    const std::string_view withoutFragment = text.substr(0, text.find('#'));
    const std::size_t question = withoutFragment.find('?');
    const std::string_view rawPath = withoutFragment.substr(0, question);
    // A colon before the first "/" would make the reference begin with a scheme.
    if (rawPath.substr(0, rawPath.find('/')).find(':') != std::string_view::npos) return std::nullopt;

    URLReference reference;
    std::optional<std::string> path = percentDecode(rawPath);
    if (!path) return std::nullopt;
    reference.path = std::move(*path);
    if (question != std::string_view::npos) {
        reference.query = queryItems(withoutFragment.substr(question + 1));
        // A "?" was found, so none here can only mean a malformed escape.
        if (!reference.query) return std::nullopt;
    }
    return reference;
}

}  // namespace sidecar_platform
