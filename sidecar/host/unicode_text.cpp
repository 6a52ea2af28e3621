#include "host/unicode_text.h"

#include <unicode/normalizer2.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

namespace {

const uint8_t* bytesOf(std::string_view text) { return reinterpret_cast<const uint8_t*>(text.data()); }

// A grapheme-cluster iterator over UTF-8 text without a UTF-16 copy.
class CharacterBreaks {
public:
    // The iterator reads the caller's bytes in place, so they must outlive this object. ICU
    // functions do nothing once status holds a failure, which is why one check after the three
    // calls is enough.
    explicit CharacterBreaks(std::string_view text) {
        UErrorCode status = U_ZERO_ERROR;
        text_ = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
        breaks_ = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
        ubrk_setUText(breaks_, text_, &status);
        valid_ = U_SUCCESS(status);
    }
    // The iterator is closed before the text it reads. Both calls accept the null pointer that a
    // failed open leaves.
    ~CharacterBreaks() {
        ubrk_close(breaks_);
        utext_close(text_);
    }
    CharacterBreaks(const CharacterBreaks&) = delete;
    CharacterBreaks& operator=(const CharacterBreaks&) = delete;

    bool valid() const { return valid_; }
    // The byte offset of the next boundary, or UBRK_DONE at the end.
    int32_t next() { return ubrk_next(breaks_); }

private:
    UText* text_ = nullptr;
    UBreakIterator* breaks_ = nullptr;
    bool valid_ = false;
};

// Where the clusters of the leading ASCII of a text end, found without ICU.
struct ASCIIClusters {
    std::size_t end = 0;    // a cluster boundary
    std::size_t count = 0;  // the clusters before end
};

// No ASCII code point extends, prepends to or joins with another, so between
// two of them there is a cluster boundary, except inside CR LF; after a line
// feed there is always one. The walk stops at limit clusters, or before an
// ASCII character followed by a non-ASCII one, which may extend it: from there
// the text is segmented as if it began there, since no cluster spans the
// boundary.
ASCIIClusters leadingASCIIClusters(std::string_view text, std::size_t limit) {
    ASCIIClusters walk;
    std::size_t& at = walk.end;
    while (walk.count < limit && at < text.size()) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c >= 0x80) break;
        if (at + 1 == text.size()) {
            ++at;
        } else if (c == '\r' && text[at + 1] == '\n') {
            at += 2;
        } else if (static_cast<unsigned char>(text[at + 1]) < 0x80) {
            ++at;
        } else {
            break;
        }
        ++walk.count;
    }
    return walk;
}

}  // namespace

// The lead byte fixes the length and narrows the second byte's range, which keeps out overlong
// forms, surrogates and values above U+10FFFF. For ED A0 80, which would be U+D800, high is 9F, so
// A0 fails and the result is 0.
std::size_t utf8SequenceLength(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // The size test must come first, or byte(i + 1) could read past the end. A sequence cut short
    // therefore counts as none.
    if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    return length;
}

bool isValidUTF8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (i + 8 <= text.size()) {
            std::uint64_t block;
            std::memcpy(&block, text.data() + i, 8);
            // The mask keeps the top bit of each of the eight bytes, so zero means that all are
            // ASCII, whatever the byte order. The memcpy allows a load from an unaligned address.
            if ((block & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        // ASCII is stepped over here because utf8SequenceLength only measures sequences of two
        // bytes or more.
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = utf8SequenceLength(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string decodeUTF8Lossy(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    const uint8_t* s = bytesOf(bytes);
    const auto length = static_cast<int32_t>(bytes.size());
    for (int32_t i = 0; i < length;) {
        // Runs of ASCII are copied whole: provider streams are mostly ASCII.
        int32_t start = i;
        while (i < length && s[i] < 0x80) ++i;
        if (i > start) text.append(bytes.substr(start, i - start));
        if (i == length) break;
        start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        // U8_NEXT reports an ill-formed sequence as a negative c and has already moved i past it,
        // so the loop advances in either case. A lone C3 at the end becomes one EF BF BD.
        if (c < 0) {
            text += "\xEF\xBF\xBD";
        } else {
            text.append(bytes.substr(start, i - start));
        }
    }
    return text;
}

std::size_t characterCountUpTo(std::string_view text, std::size_t limit) {
    const ASCIIClusters ascii = leadingASCIIClusters(text, limit);
    if (ascii.count == limit || ascii.end == text.size()) return ascii.count;
    CharacterBreaks breaks(text.substr(ascii.end));
    if (!breaks.valid()) return limit;  // unmeasurable text is never short enough
    std::size_t count = ascii.count;
    while (count < limit && breaks.next() != UBRK_DONE) ++count;
    return count;
}

std::string_view characterPrefix(std::string_view text, std::size_t count) {
    const ASCIIClusters ascii = leadingASCIIClusters(text, count);
    if (ascii.count == count || ascii.end == text.size()) return text.substr(0, ascii.end);
    const std::string_view rest = text.substr(ascii.end);
    CharacterBreaks breaks(rest);
    if (!breaks.valid()) return text;
    int32_t end = 0;
    for (std::size_t taken = ascii.count; taken < count; ++taken) {
        int32_t boundary = breaks.next();
        if (boundary == UBRK_DONE) return text;
        end = boundary;
    }
    return text.substr(0, ascii.end + static_cast<std::size_t>(end));
}

bool containsWhiteSpace(std::string_view text) {
    const uint8_t* s = bytesOf(text);
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        // Ill-formed sequences give a negative c and are passed over, never taken for white space.
        if (c >= 0 && u_isUWhiteSpace(c)) return true;
    }
    return false;
}

namespace {

// text without the code points that match at its two ends.
template <typename Matches>
std::string_view trimmed(std::string_view text, Matches matches) {
    const uint8_t* s = bytesOf(text);
    auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(s, next, length, c);
        // An ill-formed sequence stops the trimming at this end, as it does at the other, and
        // stays in the result.
        if (c < 0 || !matches(c)) break;
        start = next;
    }
    int32_t end = length;
    // start is the lower limit here, so text that matches throughout, where start has already
    // reached length, gives an empty view and not a negative size.
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(s, start, previous, c);
        if (c < 0 || !matches(c)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

}  // namespace

std::string_view trimWhiteSpaceAndNewlines(std::string_view text) {
    return trimmed(text, [](UChar32 c) { return u_isUWhiteSpace(c); });
}

std::string_view trimHorizontalSpace(std::string_view text) {
    // Tab and space, the only ASCII among them, go without decoding; the ends
    // are decoded only when what is left of them is not ASCII.
    const auto isASCIIBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && isASCIIBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isASCIIBlank(text.back())) text.remove_suffix(1);
    const auto isASCII = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
    if (text.empty() || (isASCII(text.front()) && isASCII(text.back()))) return text;
    return trimmed(text, [](UChar32 c) { return u_isblank(c); });
}

std::string canonicalForm(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return text;
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(text);
    // Text already in NFC is returned without the conversion back from UTF-16.
    if (nfc->isNormalized(source, status) && U_SUCCESS(status)) return text;
    // A failure left by the check would make normalize do nothing, so the status is cleared first.
    status = U_ZERO_ERROR;
    const icu::UnicodeString normalized = nfc->normalize(source, status);
    if (U_FAILURE(status)) return text;
    std::string form;
    normalized.toUTF8String(form);
    return form;
}

std::string joinedLines(const std::vector<std::string>& texts) {
    std::string joined;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) joined += '\n';
        joined += texts[i];
    }
    return joined;
}
