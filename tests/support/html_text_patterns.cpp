#include "html_text_patterns.h"

#include "host/unicode_text.h"
#include "platform/url.h"
#include "regular_expression.h"

#include <cstdlib>
#include <set>

namespace patterns {
namespace {

constexpr std::size_t kMaxLinks = 60;
constexpr std::size_t kMaxLinkTitleCharacters = 160;

const sidecar_platform::RegularExpression& pattern(const std::optional<sidecar_platform::RegularExpression>& compiled) {
    // The patterns below are constants that compile; a failure is a build fault.
    if (!compiled) std::abort();
    return *compiled;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    std::string result;
    std::size_t copied = 0;
    for (std::size_t at; (at = text.find(from, copied)) != std::string::npos; copied = at + from.size()) {
        result.append(text, copied, at - copied);
        result.append(to);
    }
    if (copied == 0) return;
    result.append(text, copied);
    text = std::move(result);
}

}  // namespace

std::string htmlToText(std::string_view html) {
    static const auto hiddenElements =
        sidecar_platform::RegularExpression::make(R"((?is)<(script|style|noscript|template|form)\b[^>]*>.*?</\1>)");
    static const auto anyTag = sidecar_platform::RegularExpression::make(R"((?is)<[^>]+>)");
    static const auto whiteSpaceRuns = sidecar_platform::RegularExpression::make(R"(\s+)");
    std::string text = pattern(hiddenElements).replacingMatches(html, " ");
    text = pattern(anyTag).replacingMatches(text, " ");
    replaceAll(text, "&nbsp;", " ");
    replaceAll(text, "&amp;", "&");
    replaceAll(text, "&lt;", "<");
    replaceAll(text, "&gt;", ">");
    replaceAll(text, "&quot;", "\"");
    replaceAll(text, "&#39;", "'");
    text = pattern(whiteSpaceRuns).replacingMatches(text, " ");
    return std::string(trimWhiteSpaceAndNewlines(text));
}

std::vector<PageLink> extractPageLinks(std::string_view html, const sidecar_platform::URL& base) {
    static const auto anchors =
        sidecar_platform::RegularExpression::make(R"RE((?is)<a\b[^>]*href\s*=\s*["']([^"']+)["'][^>]*>(.*?)</a>)RE");
    std::vector<PageLink> links;
    std::set<std::string> seen;
    for (const sidecar_platform::RegularExpression::Match& match : pattern(anchors).matches(html)) {
        if (links.size() >= kMaxLinks) break;
        if (!match[1] || !match[2]) continue;
        std::string address = *match[1];
        replaceAll(address, "&amp;", "&");
        std::optional<sidecar_platform::URL> url = sidecar_platform::URL::resolve(address, base);
        if (!url) continue;
        if (url->scheme() != "http" && url->scheme() != "https") continue;
        if (url->hasUser() || url->hasPassword()) continue;
        if (!seen.insert(url->absoluteString()).second) continue;
        std::string title = htmlToText(*match[2]);
        if (title.empty()) continue;
        links.push_back({std::string(characterPrefix(title, kMaxLinkTitleCharacters)), url->absoluteString()});
    }
    return links;
}

std::optional<std::string> titleElementContent(std::string_view html) {
    static const auto titleElement = sidecar_platform::RegularExpression::make(R"((?is)<title[^>]*>(.*?)</title>)");
    std::optional<sidecar_platform::RegularExpression::Match> match = pattern(titleElement).firstMatch(html);
    if (!match || !(*match)[1]) return std::nullopt;
    return *(*match)[1];
}

}  // namespace patterns
