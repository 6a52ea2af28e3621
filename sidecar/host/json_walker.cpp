/*
 * Moves one cursor, at_, through the text between start_ and end_, and supplies the steps that the
 * templated walk in the header calls. A step that returns false leaves the cursor wherever it
 * stood, so a failure ends the walk and is not retried. Strings advance by runs of plain bytes and
 * stop at quotes, escapes and multi-byte sequences. Reading and skipping a string share the escape
 * and UTF-8 checks, so a value passed over meets the same tests as a decoded one.
 */
#include "host/json_walker.h"

#include "host/unicode_text.h"
#include "platform/ascii_text.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Surrogates are not tested here: readEscape refuses or combines them first. For example 0xE9
// falls in the second range and gives 0xC3 0xA9.
void appendUTF8(std::string& text, uint32_t c) {
    if (c < 0x80) {
        text += static_cast<char>(c);
    } else if (c < 0x800) {
        text += static_cast<char>(0xC0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (c >> 18));
        text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The bytes that stand for themselves in a string.
constexpr std::array<bool, 256> kPlainStringByte = [] {
    std::array<bool, 256> plain{};
    for (int byte = 0x20; byte < 0x80; ++byte) plain[byte] = byte != '"' && byte != '\\';
    return plain;
}();

// The first byte from at that does not stand for itself in a string (a
// quote, a backslash, a control character or a byte of a multi-byte
// sequence), or end. Sixteen bytes are tested at a time where SSE2 is there:
// as signed bytes, the control characters and the bytes from 0x80 are
// exactly those below 0x20. Elsewhere eight at a time: in each test below the
// lowest flagged byte is exactly the first special one, since a borrow only
// runs upwards from a byte that matched.
const char* plainRunEnd(const char* at, const char* end) {
#ifdef __SSE2__
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    for (; end - at >= 16; at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i special = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)), _mm_cmplt_epi8(bytes, space));
        // Bit i of the mask belongs to byte i, so the trailing zeros count the plain bytes before
        // the first special one.
        if (const int mask = _mm_movemask_epi8(special)) return at + std::countr_zero(static_cast<unsigned>(mask));
    }
#endif
    constexpr uint64_t kOnes = 0x0101010101010101;
    constexpr uint64_t kHighBits = 0x8080808080808080;
    // Flags the zero bytes of word. A byte just above a zero one may be flagged too: '"' then '#',
    // xored with quotes, is 00 01, and the borrow flags both, but the lower one is the true match.
    const auto zeroBytes = [](uint64_t word) { return (word - kOnes) & ~word & kHighBits; };
    for (; end - at >= 8; at += 8) {
        uint64_t word;
        std::memcpy(&word, at, 8);
        // The first byte in memory must be the lowest of the word, as the trailing-zero count
        // below relies on it.
        if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
        const uint64_t special = zeroBytes(word ^ (kOnes * '"')) | zeroBytes(word ^ (kOnes * '\\')) |
                                 ((word - kOnes * 0x20) & ~word & kHighBits) | (word & kHighBits);
        // A flag is the top bit of its byte: a match in the third byte sets bit 23, and 23 / 8
        // gives offset 2.
        if (special) return at + std::countr_zero(special) / 8;
    }
    while (at != end && kPlainStringByte[static_cast<unsigned char>(*at)]) ++at;
    return at;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// The inline test in skipSpace sends every byte up to ' ' here, so another control character
// simply ends the run and is left for the caller to refuse.
void JsonWalker::skipSpaceRun() {
    const char* at = at_;
    while (at != end_ && (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r')) ++at;
    at_ = at;
}

// Four hex digits give 0 to 0xFFFF, so -1 can't be confused with a unit; "00e9" gives 14 * 16 + 9
// = 233.
int JsonWalker::readCodeUnit() {
    if (end_ - at_ < 4) return -1;
    int unit = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = sidecar_platform::asciiHexDigitValue(*at_++);
        if (digit < 0) return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

bool JsonWalker::readEscape(std::string* text) {
    if (at_ == end_) return false;
    char plain;
    switch (*at_++) {
    case '"':
        plain = '"';
        break;
    case '\\':
        plain = '\\';
        break;
    case '/':
        plain = '/';
        break;
    case 'b':
        plain = '\b';
        break;
    case 'f':
        plain = '\f';
        break;
    case 'n':
        plain = '\n';
        break;
    case 'r':
        plain = '\r';
        break;
    case 't':
        plain = '\t';
        break;
    case 'u':
        plain = 0;
        break;
    default:
        return false;
    }
    if (plain != 0) {
        if (text) *text += plain;
        return true;
    }
    const int unit = readCodeUnit();
    if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
    if (unit < 0xD800 || unit > 0xDBFF) {
        if (text) appendUTF8(*text, static_cast<uint32_t>(unit));
        return true;
    }
    if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u') return false;
    at_ += 2;
    const int low = readCodeUnit();
    if (low < 0xDC00 || low > 0xDFFF) return false;
    if (text)
        appendUTF8(*text,
                   0x10000 + ((static_cast<uint32_t>(unit) - 0xD800) << 10) + (static_cast<uint32_t>(low) - 0xDC00));
    return true;
}

bool JsonWalker::readString(std::string_view& value, bool& lent) {
    // The UTF-8 check takes the whole text and an offset, hence the view from start_.
    const std::string_view json(start_, static_cast<std::size_t>(end_ - start_));
    ++at_;
    const char* start = at_;
    for (;;) {
        at_ = plainRunEnd(at_, end_);
        if (at_ == end_) return false;
        const auto byte = static_cast<unsigned char>(*at_);
        if (byte == '"') {
            value = std::string_view(start, static_cast<std::size_t>(at_ - start));
            lent = false;
            ++at_;
            return true;
        }
        if (byte == '\\') break;
        // Zero covers both a raw control character and a malformed sequence, and either one
        // refuses the string.
        const std::size_t length = byte >= 0x80 ? utf8SequenceLength(json, at_ - start_) : 0;
        if (length == 0) return false;
        at_ += length;
    }
    // The first escape ends the borrowed view: what was read so far is copied, and the cursor
    // stays on the backslash, so the next loop begins with an empty run and decodes it. For
    // ab\ncd, text_ grows from "ab" to "ab" and a newline, then "cd".
    text_.assign(start, at_);
    for (;;) {
        const char* run = at_;
        at_ = plainRunEnd(at_, end_);
        text_.append(run, at_);
        if (at_ == end_) return false;
        const auto byte = static_cast<unsigned char>(*at_);
        if (byte == '"') {
            ++at_;
            value = text_;
            lent = true;
            return true;
        }
        if (byte == '\\') {
            ++at_;
            if (!readEscape(&text_)) return false;
            continue;
        }
        const std::size_t length = byte >= 0x80 ? utf8SequenceLength(json, at_ - start_) : 0;
        if (length == 0) return false;
        text_.append(at_, length);
        at_ += length;
    }
}

bool JsonWalker::skipString() {
    const std::string_view json(start_, static_cast<std::size_t>(end_ - start_));
    ++at_;
    for (;;) {
        at_ = plainRunEnd(at_, end_);
        if (at_ == end_) return false;
        const auto byte = static_cast<unsigned char>(*at_);
        if (byte == '"') {
            ++at_;
            return true;
        }
        if (byte == '\\') {
            ++at_;
            if (!readEscape(nullptr)) return false;
            continue;
        }
        const std::size_t length = byte >= 0x80 ? utf8SequenceLength(json, at_ - start_) : 0;
        if (length == 0) return false;
        at_ += length;
    }
}

// -? (0 | [1-9][0-9]*) (. [0-9]+)?, at most 300 integer digits: a value that
// every JSON reader takes, a double's range being far from reach.
bool JsonWalker::skipNumber() {
    if (at_ != end_ && *at_ == '-') ++at_;
    const char* digits = at_;
    while (at_ != end_ && isDigit(*at_)) ++at_;
    const std::size_t count = static_cast<std::size_t>(at_ - digits);
    // Refuses "-" (no digits) and "01" (leading zero), while "0" and "-0" pass.
    if (count == 0 || count > 300 || (count > 1 && digits[0] == '0')) return false;
    if (at_ != end_ && *at_ == '.') {
        const char* fraction = ++at_;
        while (at_ != end_ && isDigit(*at_)) ++at_;
        if (at_ == fraction) return false;
    }
    // An exponent makes the walk give up. Any other byte after the number, such as the x in 1x, is
    // left for the caller to refuse.
    return at_ == end_ || (*at_ != 'e' && *at_ != 'E');
}

// The literal is told by its first byte, so only it is compared.
bool JsonWalker::skipScalar(char& kind) {
    // The caller must have checked that at_ is not end_.
    kind = *at_;
    std::string_view literal;
    if (kind == 't') {
        literal = "true";
    } else if (kind == 'f') {
        literal = "false";
    } else if (kind == 'n') {
        literal = "null";
    } else {
        // Any other first byte is tried as a number, so a stray ']' or '}' fails there for want of
        // digits.
        kind = '0';
        return skipNumber();
    }
    // The length is compared first so that memcmp never reads past end_.
    if (static_cast<std::size_t>(end_ - at_) < literal.size() || std::memcmp(at_, literal.data(), literal.size()) != 0)
        return false;
    at_ += literal.size();
    return true;
}

bool JsonWalker::skipKey() {
    skipSpace();
    if (at_ == end_ || *at_ != '"' || !skipString()) return false;
    skipSpace();
    if (at_ == end_ || *at_ != ':') return false;
    ++at_;
    return true;
}

bool JsonWalker::skipValue() {
    // Most values passed over are strings and numbers: no container to track.
    skipSpace();
    if (at_ == end_) return false;
    if (*at_ == '"') return skipString();
    if (*at_ != '{' && *at_ != '[') {
        char kind;
        return skipScalar(kind);
    }
    // A skip that failed earlier may have left entries behind.
    skipped_.clear();
    for (;;) {
        skipSpace();
        if (at_ == end_) return false;
        const char c = *at_;
        if (c == '{' || c == '[') {
            // Tested before the empty-container shortcut, so an empty array at the limit counts
            // towards the depth too.
            if (open_.size() + skipped_.size() == kMaxJsonDepth) return false;
            ++at_;
            skipSpace();
            if (at_ != end_ && *at_ == (c == '{' ? '}' : ']')) {
                ++at_;
            } else {
                skipped_.push_back(c);
                // The key is consumed here and after each comma, so the outer loop always resumes
                // at a value.
                if (c == '{' && !skipKey()) return false;
                continue;
            }
        } else if (c == '"') {
            if (!skipString()) return false;
        } else {
            char kind;
            if (!skipScalar(kind)) return false;
        }
        // One value may close several containers: in [1,[2]] the 2 is followed by two pops, and
        // the empty stack ends the skip.
        for (;;) {
            // Returning before any white space is skipped keeps trailing spaces out of captured
            // text.
            if (skipped_.empty()) return true;
            skipSpace();
            if (at_ == end_) return false;
            const char next = *at_++;
            const char open = skipped_.back();
            // After a comma a value is required, so [1,] fails when the loop meets the ']'.
            if (next == ',') {
                if (open == '{' && !skipKey()) return false;
                break;
            }
            if (next != (open == '{' ? '}' : ']')) return false;
            skipped_.pop_back();
        }
    }
}
