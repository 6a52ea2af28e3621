#include "research/html_text.h"

#include "host/unicode_text.h"
#include "platform/url.h"

#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <array>
#include <cstring>
#include <set>

// The readers below give exactly what these regular expressions give (ICU
// syntax; "(?is)": letters compared by their full case folding, "." matching
// line breaks too):
//
//   hidden elements  (?is)<(script|style|noscript|template|form)\b[^>]*>.*?</\1>
//   tags             (?is)<[^>]+>
//   white space      \s+
//   anchors          (?is)<a\b[^>]*href\s*=\s*["']([^"']+)["'][^>]*>(.*?)</a>
//   title            (?is)<title[^>]*>(.*?)</title>
//
// A backtracking matcher retries each of them from every "<" to the end of the
// page when the closing part is missing, so a page of unclosed start tags
// takes time with the square of its length or worse. Here every search
// remembers how far it has looked: once "</style>" is known not to occur after
// some point, no later start tag looks for it again; the time is linear in
// the page. The text is read by code point as the matcher reads it; text that
// is not valid UTF-8 reads and comes out with U+FFFD in place of each invalid
// sequence, as from the matcher, which works on a UTF-16 copy of the text.

namespace {

constexpr std::size_t kMaxLinks = 60;
constexpr std::size_t kMaxLinkTitleCharacters = 160;
constexpr std::size_t npos = std::string_view::npos;

// Text as the matcher's conversion gives it back: invalid sequences as U+FFFD.
std::string validUTF8(std::string_view text) { return isValidUTF8(text) ? std::string(text) : decodeUTF8Lossy(text); }

// The code point that begins at byte offset at; next is set to the offset
// after it. An invalid sequence reads as U+FFFD, as the matcher, which works
// on a converted copy, sees it.
UChar32 codePointAt(std::string_view text, std::size_t at, std::size_t& next) {
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), at, text.size(), c);
    next = at;
    return c < 0 ? 0xFFFD : c;
}

constexpr bool isASCIISpace(unsigned char byte) { return byte == ' ' || (byte >= '\t' && byte <= '\r'); }

char asciiLowerCase(unsigned char byte) { return static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + 32 : byte); }

// "\s": the code points with the Unicode White_Space property.
bool isPatternSpace(UChar32 c) { return c < 0x80 ? isASCIISpace(static_cast<unsigned char>(c)) : u_isUWhiteSpace(c); }

// The end of the white space ("\s*") that begins at at.
std::size_t skipPatternSpaces(std::string_view text, std::size_t at) {
    while (at < text.size()) {
        std::size_t next;
        if (!isPatternSpace(codePointAt(text, at, next))) break;
        at = next;
    }
    return at;
}

// The end of the code points from at whose full case folding spells word
// (lower-case ASCII), as a case-insensitive literal of a pattern matches them
// ("ſ" folds to "s", "ﬆ" to "st"); none when they do not. A code point whose
// folding runs past the end of the word does not match.
std::optional<std::size_t> foldedWordEnd(std::string_view text, std::size_t at, std::string_view word) {
    std::size_t matched = 0;
    while (matched < word.size()) {
        if (at >= text.size()) return std::nullopt;
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            if (asciiLowerCase(byte) != word[matched]) return std::nullopt;
            ++matched;
            ++at;
            continue;
        }
        std::size_t next;
        const UChar32 c = codePointAt(text, at, next);
        // A code point that folds to itself is no ASCII letter.
        if (!u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_CASEFOLDED)) return std::nullopt;
        UChar source[2];
        int32_t sourceLength = 0;
        U16_APPEND_UNSAFE(source, sourceLength, c);
        UChar folded[8];
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = u_strFoldCase(folded, 8, source, sourceLength, U_FOLD_CASE_DEFAULT, &status);
        if (U_FAILURE(status)) return std::nullopt;
        for (int32_t unit = 0; unit < length; ++unit, ++matched)
            if (matched >= word.size() || folded[unit] != static_cast<UChar>(word[matched])) return std::nullopt;
        at = next;
    }
    return at;
}

// "\b" right after a tag name, whose last character is a letter: the end of
// the text, or a character that is no word character ([\p{Alphabetic}\p{M}
// \p{Nd}\p{Pc}\u200c\u200d]) and that the matcher does not skip as it looks
// for the boundary (a grapheme extender or a format character).
bool wordBoundaryAfterName(std::string_view text, std::size_t at) {
    if (at >= text.size()) return true;
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80)
        return !((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                 byte == '_');
    static const icu::UnicodeSet* wordCharacters = [] {
        UErrorCode status = U_ZERO_ERROR;
        auto* set = new icu::UnicodeSet(u"[\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\u200c\\u200d]", status);
        set->freeze();
        return set;
    }();
    std::size_t next;
    const UChar32 c = codePointAt(text, at, next);
    if (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) || u_charType(c) == U_FORMAT_CHAR) return false;
    return !wordCharacters->contains(c);
}

// The first occurrence of one byte at or after a position, for queries that
// come in increasing order: the answer of the last query stands for every
// position up to it.
class ByteSearch {
public:
    ByteSearch(std::string_view text, char byte) : text_(text), byte_(byte) {}

    std::size_t firstFrom(std::size_t from) {
        if (from < searchedFrom_ || (found_ != npos && from > found_)) {
            searchedFrom_ = from;
            found_ = text_.find(byte_, from);
        }
        return found_;
    }

private:
    std::string_view text_;
    char byte_;
    std::size_t searchedFrom_ = npos;
    std::size_t found_ = npos;
};

struct Occurrence {
    std::size_t start;
    std::size_t end;
};

// The first place at or after from, and before limit, where tag (a literal
// that begins with "<", compared by case folding) occurs.
std::optional<Occurrence> findFoldedTag(std::string_view text, std::size_t from, std::string_view tag,
                                        std::size_t limit = npos) {
    for (std::size_t at = text.find('<', from); at < limit && at != npos; at = text.find('<', at + 1))
        if (std::optional<std::size_t> end = foldedWordEnd(text, at, tag)) return Occurrence{at, *end};
    return std::nullopt;
}

// The first end tag of one element name at or after a position, for queries
// in increasing order like ByteSearch.
class EndTagSearch {
public:
    EndTagSearch(std::string_view text, std::string_view endTag) : text_(text), endTag_(endTag) {}

    std::optional<Occurrence> firstFrom(std::size_t from) {
        if (from < searchedFrom_ || (found_ && from > found_->start)) {
            searchedFrom_ = from;
            found_ = findFoldedTag(text_, from, endTag_);
        }
        return found_;
    }

private:
    std::string_view text_;
    std::string_view endTag_;
    std::size_t searchedFrom_ = npos;
    std::optional<Occurrence> found_;
};

// Whether a hidden element's name can begin at at: with the first letter of
// one of the names in either case, or with a code point that is not ASCII
// (which may fold to letters, as "ſ" does).
bool mayBeginHiddenElementName(std::string_view html, std::size_t at) {
    if (at >= html.size()) return false;
    const auto byte = static_cast<unsigned char>(html[at]);
    if (byte >= 0x80) return true;
    const char letter = asciiLowerCase(byte);
    return letter == 's' || letter == 'n' || letter == 't' || letter == 'f';
}

// Step 1 of htmlToText: a copy of html in which every hidden element, from
// its start tag to the first end tag of the same name, is one space.
std::string withoutHiddenElements(std::string_view html) {
    static constexpr std::array<std::string_view, 5> kNames = {"script", "style", "noscript", "template", "form"};
    std::array<EndTagSearch, 5> endTags = {EndTagSearch(html, "</script>"), EndTagSearch(html, "</style>"),
                                           EndTagSearch(html, "</noscript>"), EndTagSearch(html, "</template>"),
                                           EndTagSearch(html, "</form>")};
    ByteSearch tagEnds(html, '>');
    std::string text;
    text.reserve(html.size());
    std::size_t copied = 0;
    for (std::size_t at = html.find('<'); at != npos; at = html.find('<', at + 1)) {
        if (!mayBeginHiddenElementName(html, at + 1)) continue;
        // At most one name can match here: none is the beginning of another.
        for (std::size_t name = 0; name < kNames.size(); ++name) {
            const std::optional<std::size_t> nameEnd = foldedWordEnd(html, at + 1, kNames[name]);
            if (!nameEnd || !wordBoundaryAfterName(html, *nameEnd)) continue;
            const std::size_t tagEnd = tagEnds.firstFrom(*nameEnd);
            if (tagEnd == npos) break;
            const std::optional<Occurrence> endTag = endTags[name].firstFrom(tagEnd + 1);
            if (!endTag) break;
            text.append(html, copied, at - copied);
            text += ' ';
            copied = endTag->end;
            at = endTag->end - 1;
            break;
        }
    }
    text.append(html, copied);
    return text;
}

// What the six entity replacements, applied one after another, make of the
// "&" at the start of text: the bytes they consume and the character they
// leave. "&amp;" followed by "lt;", "gt;", "quot;" or "#39;" is decoded
// twice, since "&amp;" goes before those four; "&nbsp;" goes before "&amp;".
std::pair<std::size_t, char> decodedEntity(std::string_view text) {
    static constexpr std::pair<std::string_view, char> kLaterEntities[] = {
        {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"#39;", '\''}};
    if (text.starts_with("&nbsp;")) return {6, ' '};
    const std::size_t prefix = text.starts_with("&amp;") ? 5 : 1;
    for (const auto& [name, character] : kLaterEntities)
        if (text.substr(prefix).starts_with(name)) return {prefix + name.size(), character};
    return {prefix, '&'};
}

// The bytes that steps 2 to 4 leave as they are, whatever follows: ASCII
// other than "<", "&" and white space.
constexpr std::array<bool, 256> kPlainBytes = [] {
    std::array<bool, 256> plain{};
    for (unsigned byte = 0; byte < 0x80; ++byte)
        plain[byte] = byte != '<' && byte != '&' && !isASCIISpace(static_cast<unsigned char>(byte));
    return plain;
}();

// Steps 2 to 4 of htmlToText in one pass, in place (no step lengthens the
// text): every tag becomes a space, the six entities are decoded, every run
// of white space becomes one space.
void replaceTagsEntitiesAndSpaces(std::string& text) {
    const std::size_t size = text.size();
    std::size_t read = 0;
    std::size_t written = 0;
    bool inSpace = false;  // a run of white space waits for its one space
    bool tagsLeft = true;  // false once a "<" has no ">" after it
    auto put = [&](const char* bytes, std::size_t count) {
        if (inSpace) text[written++] = ' ';
        inSpace = false;
        std::memmove(&text[written], bytes, count);
        written += count;
    };
    while (read < size) {
        const auto byte = static_cast<unsigned char>(text[read]);
        if (kPlainBytes[byte]) {
            std::size_t end = read + 1;
            while (end < size && kPlainBytes[static_cast<unsigned char>(text[end])]) ++end;
            put(&text[read], end - read);
            read = end;
            continue;
        }
        if (byte == '<' && tagsLeft && read + 1 < size && text[read + 1] != '>') {
            const std::size_t tagEnd = text.find('>', read + 2);
            if (tagEnd != npos) {
                inSpace = true;
                read = tagEnd + 1;
                continue;
            }
            tagsLeft = false;
        }
        if (byte == '&') {
            const auto [length, character] = decodedEntity(std::string_view(text).substr(read));
            if (character == ' ') {
                inSpace = true;
            } else {
                put(&character, 1);
            }
            read += length;
            continue;
        }
        if (byte < 0x80) {
            if (isASCIISpace(byte)) {
                inSpace = true;
            } else {
                put(&text[read], 1);  // a "<" that begins no tag
            }
            ++read;
            continue;
        }
        std::size_t next;
        if (isPatternSpace(codePointAt(text, read, next))) {
            inSpace = true;
        } else {
            put(&text[read], next - read);
        }
        read = next;
    }
    if (inSpace) text[written++] = ' ';
    text.resize(written);
}

// The anchors of a page in order, as the anchor pattern finds them.
//
// At a "<a" start, "[^>]*" reaches the first ">" after it, and backtracking
// tries the "href" attributes before that ">" from the last one back. Whether
// an attribute leads to a match depends on the attribute alone, never on the
// "<a" before it; and when the hrefs of one such stretch all fail for one
// start, they fail for every later start in the stretch. Whether a tag end
// followed by "</a>" comes after the attribute's closing quote only turns
// from yes to no further on in the page, so the first position known to fail
// bounds every later search.
class AnchorReader {
public:
    struct Anchor {
        std::string_view address;  // group 1
        std::string_view content;  // group 2
    };

    explicit AnchorReader(std::string_view html) : html_(html), tagEnds_(html, '>') {}

    std::optional<Anchor> next() {
        for (std::size_t at = html_.find('<', from_); at != npos; at = html_.find('<', at + 1)) {
            const std::optional<std::size_t> nameEnd = foldedWordEnd(html_, at, "<a");
            if (!nameEnd || !wordBoundaryAfterName(html_, *nameEnd)) continue;
            const std::size_t stretchEnd = std::min(tagEnds_.firstFrom(*nameEnd), html_.size());
            if (stretchEnd == failedStretchEnd_) continue;
            if (std::optional<Match> match = lastMatchingAttribute(*nameEnd, stretchEnd)) {
                from_ = match->end;
                return match->anchor;
            }
            failedStretchEnd_ = stretchEnd;
        }
        from_ = html_.size();
        return std::nullopt;
    }

private:
    struct Match {
        Anchor anchor;
        std::size_t end;
    };

    std::optional<Match> lastMatchingAttribute(std::size_t from, std::size_t stretchEnd) {
        for (std::size_t at = stretchEnd; at-- > from;) {
            const auto byte = static_cast<unsigned char>(html_[at]);
            // Only "h", "H" or a code point that is not ASCII can fold to "h".
            if (byte != 'h' && byte != 'H' && byte < 0xC0) continue;
            const std::optional<std::size_t> nameEnd = foldedWordEnd(html_, at, "href");
            if (!nameEnd) continue;
            if (std::optional<Match> match = matchAfterHref(*nameEnd)) return match;
        }
        return std::nullopt;
    }

    // \s*=\s*["']([^"']+)["'][^>]*>(.*?)</a> from at.
    std::optional<Match> matchAfterHref(std::size_t at) {
        at = skipPatternSpaces(html_, at);
        if (at >= html_.size() || html_[at] != '=') return std::nullopt;
        at = skipPatternSpaces(html_, at + 1);
        if (at >= html_.size() || (html_[at] != '"' && html_[at] != '\'')) return std::nullopt;
        const std::size_t valueStart = at + 1;
        const std::size_t valueEnd = html_.find_first_of("\"'", valueStart);
        if (valueEnd == npos || valueEnd == valueStart) return std::nullopt;
        const std::size_t afterValue = valueEnd + 1;
        if (afterValue >= failsFrom_) return std::nullopt;
        const std::size_t tagEnd = html_.substr(0, failsFrom_).find('>', afterValue);
        if (tagEnd == npos) {
            failsFrom_ = afterValue;
            return std::nullopt;
        }
        const std::optional<Occurrence> endTag = findFoldedTag(html_, tagEnd + 1, "</a>", noEndTagFrom_);
        if (!endTag) {
            failsFrom_ = afterValue;
            noEndTagFrom_ = tagEnd + 1;
            return std::nullopt;
        }
        return Match{
            {html_.substr(valueStart, valueEnd - valueStart), html_.substr(tagEnd + 1, endTag->start - tagEnd - 1)},
            endTag->end};
    }

    std::string_view html_;
    std::size_t from_ = 0;                 // where the next search begins
    ByteSearch tagEnds_;                   // the ">" that ends the stretch after a "<a"
    std::size_t failedStretchEnd_ = npos;  // end of the last stretch whose hrefs all failed
    std::size_t failsFrom_ = npos;         // no attribute value closed at or after it leads to a match
    std::size_t noEndTagFrom_ = npos;      // no "</a>" begins at or after it
};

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
    if (!isValidUTF8(html)) return htmlToText(decodeUTF8Lossy(html));
    std::string text = withoutHiddenElements(html);
    replaceTagsEntitiesAndSpaces(text);
    const std::string_view trimmed = trimWhiteSpaceAndNewlines(text);
    const auto start = static_cast<std::size_t>(trimmed.data() - text.data());
    text.resize(start + trimmed.size());
    text.erase(0, start);
    return text;
}

std::vector<PageLink> extractPageLinks(std::string_view html, const sidecar_platform::URL& base) {
    std::vector<PageLink> links;
    std::set<std::string> seen;
    AnchorReader anchors(html);
    while (links.size() < kMaxLinks) {
        const std::optional<AnchorReader::Anchor> anchor = anchors.next();
        if (!anchor) break;
        std::string address = validUTF8(anchor->address);
        replaceAll(address, "&amp;", "&");
        std::optional<sidecar_platform::URL> url = sidecar_platform::URL::resolve(address, base);
        if (!url) continue;
        if (url->scheme() != "http" && url->scheme() != "https") continue;
        if (url->hasUser() || url->hasPassword()) continue;
        if (!seen.insert(url->absoluteString()).second) continue;
        std::string title = htmlToText(anchor->content);
        if (title.empty()) continue;
        links.push_back({std::string(characterPrefix(title, kMaxLinkTitleCharacters)), url->absoluteString()});
    }
    return links;
}

std::optional<std::string> titleElementContent(std::string_view html) {
    // The first "<title" with a ">" after it and a "</title>" after that; when
    // the first one has none, no later one has.
    const std::optional<Occurrence> start = findFoldedTag(html, 0, "<title");
    if (!start) return std::nullopt;
    const std::size_t tagEnd = html.find('>', start->end);
    if (tagEnd == npos) return std::nullopt;
    const std::optional<Occurrence> endTag = findFoldedTag(html, tagEnd + 1, "</title>");
    if (!endTag) return std::nullopt;
    return validUTF8(html.substr(tagEnd + 1, endTag->start - tagEnd - 1));
}

Json pageLinkJson(const PageLink& link) { return Json{{"title", link.title}, {"url", link.url}}; }
