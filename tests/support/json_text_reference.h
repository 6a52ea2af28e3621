#pragma once

// A second reading of JSON texts, written from RFC 8259 alone, to check the
// sidecar's reader against (nlohmann only writes doubles, see
// writtenDoubleText): which texts are JSON (the top level an object or an
// array, valid UTF-8, at most kReferenceMaxDepth levels of nesting, nothing
// but white space after the value, no NUL byte; a UTF-8 byte order mark before
// the text is ignored), and for those a description of the value that two
// equal values share.
//
// The description: null "n", true "t", false "f"; a string "s" + byte count +
// ":" + its bytes; a number a kind letter ("i" an integer that fits in 64
// bits, "d" a double that is written back with the value as written, "x" any
// other, kept as text) + its exact value ("0", or ["-"] "0." digits "e"
// exponent, digits without leading or trailing zeros); an array "[" + element
// descriptions, each followed by ",", + "]"; an object "{" + for each key in
// byte order its string description + ":" + the description of the last value
// given under it + "," + "}".

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace json_reference {

inline constexpr std::size_t kReferenceMaxDepth = 512;

// Signed decimal integers of any length, as text: "-12", "0", "340".
namespace big {

inline std::string stripZeros(std::string digits) {
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string::npos ? "0" : digits.substr(first);
}

inline bool lessMagnitude(const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

inline std::string addMagnitudes(const std::string& a, const std::string& b) {
    std::string sum;
    int carry = 0;
    for (std::size_t i = 0; i < a.size() || i < b.size() || carry; ++i) {
        int digit = carry;
        if (i < a.size()) digit += a[a.size() - 1 - i] - '0';
        if (i < b.size()) digit += b[b.size() - 1 - i] - '0';
        sum.insert(sum.begin(), static_cast<char>('0' + digit % 10));
        carry = digit / 10;
    }
    return stripZeros(sum);
}

// a - b for magnitudes with a >= b.
inline std::string subtractMagnitudes(const std::string& a, const std::string& b) {
    std::string difference;
    int borrow = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        int digit = a[a.size() - 1 - i] - '0' - borrow;
        if (i < b.size()) digit -= b[b.size() - 1 - i] - '0';
        borrow = digit < 0;
        difference.insert(difference.begin(), static_cast<char>('0' + digit + 10 * borrow));
    }
    return stripZeros(difference);
}

inline std::string add(const std::string& a, const std::string& b) {
    const bool aNegative = a.starts_with('-'), bNegative = b.starts_with('-');
    const std::string aMagnitude = aNegative ? a.substr(1) : a, bMagnitude = bNegative ? b.substr(1) : b;
    std::string magnitude;
    bool negative = false;
    if (aNegative == bNegative) {
        magnitude = addMagnitudes(aMagnitude, bMagnitude);
        negative = aNegative;
    } else if (lessMagnitude(aMagnitude, bMagnitude)) {
        magnitude = subtractMagnitudes(bMagnitude, aMagnitude);
        negative = bNegative;
    } else {
        magnitude = subtractMagnitudes(aMagnitude, bMagnitude);
        negative = aNegative;
    }
    return (negative && magnitude != "0" ? "-" : "") + magnitude;
}

}  // namespace big

// The exact value of a number token (grammar already checked), in the form
// of the description: "0" or ["-"] "0." digits "e" exponent.
inline std::string exactDecimal(std::string_view token) {
    const bool negative = token.starts_with('-');
    if (negative) token.remove_prefix(1);
    const std::size_t exponentMark = token.find_first_of("eE");
    std::string exponent = "0";
    if (exponentMark != std::string_view::npos) {
        std::string_view written = token.substr(exponentMark + 1);
        const bool exponentNegative = written.starts_with('-');
        if (written.starts_with('-') || written.starts_with('+')) written.remove_prefix(1);
        exponent = big::stripZeros(std::string(written));
        if (exponentNegative && exponent != "0") exponent = "-" + exponent;
        token = token.substr(0, exponentMark);
    }
    const std::size_t point = token.find('.');
    const std::string_view integerPart = token.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? "" : token.substr(point + 1);
    std::string digits = std::string(integerPart) + std::string(fraction);
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return "0";
    digits.erase(0, first);
    // value = digits x 10^(exponent - fraction size) = 0.digits x 10^(that + digit count)
    const long long shift = static_cast<long long>(digits.size()) - static_cast<long long>(fraction.size());
    exponent = big::add(exponent, shift < 0 ? "-" + std::to_string(-shift) : std::to_string(shift));
    digits.erase(digits.find_last_not_of('0') + 1);
    return (negative ? "-0." : "0.") + digits + "e" + exponent;
}

// The text the sidecar writes of a double: nlohmann's, which reads back as the
// same double but is not always the shortest such text (1.000000000656457 is
// written 1.0000000006564571). A number is read as a double only when this
// text has its value, so that it is written back as it came.
inline std::string writtenDoubleText(double value) { return nlohmann::json(value).dump(); }

// The kind letter of a number token: "i" for an integer token that fits in
// int64 or uint64, "x" for any other integer token (an integer stays written
// as an integer), "d" for a token with a fraction or an exponent whose nearest
// double, written as the sidecar writes it, has the exact value of the token,
// else "x".
inline char numberKind(std::string_view token) {
    const char* end = token.data() + token.size();
    if (token.find_first_of(".eE") == std::string_view::npos) {
        std::int64_t signedValue = 0;
        std::uint64_t unsignedValue = 0;
        if (std::from_chars(token.data(), end, signedValue).ec == std::errc{}) return 'i';
        if (std::from_chars(token.data(), end, unsignedValue).ec == std::errc{}) return 'i';
        return 'x';
    }
    double nearest = 0;
    if (std::from_chars(token.data(), end, nearest).ec != std::errc{}) return 'x';
    return exactDecimal(writtenDoubleText(nearest)) == exactDecimal(token) ? 'd' : 'x';
}

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::optional<std::string> read() {
        // RFC 8259 lets a reader ignore a byte order mark before the text, and
        // nlohmann does.
        literal("\xEF\xBB\xBF");
        skipSpace();
        if (at_ >= text_.size() || (text_[at_] != '[' && text_[at_] != '{')) return std::nullopt;
        std::string description;
        if (!value(0, description)) return std::nullopt;
        skipSpace();
        if (at_ != text_.size()) return std::nullopt;
        return description;
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;

    int peek() const { return at_ < text_.size() ? static_cast<unsigned char>(text_[at_]) : -1; }

    void skipSpace() {
        while (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r') ++at_;
    }

    bool literal(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }

    // depth: arrays and objects open around this value.
    bool value(std::size_t depth, std::string& out) {
        switch (peek()) {
        case '{':
            return object(depth + 1, out);
        case '[':
            return array(depth + 1, out);
        case '"': {
            std::string bytes;
            if (!string(bytes)) return false;
            out += describeString(bytes);
            return true;
        }
        case 't':
            out += 't';
            return literal("true");
        case 'f':
            out += 'f';
            return literal("false");
        case 'n':
            out += 'n';
            return literal("null");
        default:
            return number(out);
        }
    }

    bool array(std::size_t depth, std::string& out) {
        if (depth > kReferenceMaxDepth) return false;
        ++at_;
        out += '[';
        skipSpace();
        if (peek() == ']') {
            ++at_;
            out += ']';
            return true;
        }
        for (;;) {
            skipSpace();
            if (!value(depth, out)) return false;
            out += ',';
            skipSpace();
            if (peek() == ']') break;
            if (peek() != ',') return false;
            ++at_;
        }
        ++at_;
        out += ']';
        return true;
    }

    bool object(std::size_t depth, std::string& out) {
        if (depth > kReferenceMaxDepth) return false;
        ++at_;
        std::map<std::string, std::string> members;
        skipSpace();
        if (peek() == '}') {
            ++at_;
        } else {
            for (;;) {
                skipSpace();
                std::string key;
                if (peek() != '"' || !string(key)) return false;
                skipSpace();
                if (peek() != ':') return false;
                ++at_;
                skipSpace();
                std::string member;
                if (!value(depth, member)) return false;
                members[key] = member;
                skipSpace();
                if (peek() == '}') break;
                if (peek() != ',') return false;
                ++at_;
            }
            ++at_;
        }
        out += '{';
        for (const auto& [key, member] : members) out += describeString(key) + ":" + member + ",";
        out += '}';
        return true;
    }

    static std::string describeString(const std::string& bytes) {
        return "s" + std::to_string(bytes.size()) + ":" + bytes;
    }

    static void appendUtf8(std::uint32_t code, std::string& out) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | code >> 6);
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | code >> 12);
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | code >> 18);
            out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    std::optional<std::uint32_t> hex4() {
        if (at_ + 4 > text_.size()) return std::nullopt;
        std::uint32_t code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[at_++];
            code <<= 4;
            if (c >= '0' && c <= '9')
                code |= c - '0';
            else if (c >= 'a' && c <= 'f')
                code |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                code |= c - 'A' + 10;
            else
                return std::nullopt;
        }
        return code;
    }

    // One UTF-8 encoded scalar value (RFC 3629: shortest form, no surrogate,
    // at most U+10FFFF) copied to out.
    bool utf8Sequence(std::string& out) {
        const int lead = peek();
        int length = 0;
        std::uint32_t code = 0, minimum = 0;
        if (lead >= 0xC2 && lead <= 0xDF)
            length = 2, code = lead & 0x1F, minimum = 0x80;
        else if (lead >= 0xE0 && lead <= 0xEF)
            length = 3, code = lead & 0x0F, minimum = 0x800;
        else if (lead >= 0xF0 && lead <= 0xF4)
            length = 4, code = lead & 0x07, minimum = 0x10000;
        else
            return false;
        if (at_ + length > text_.size()) return false;
        for (int i = 1; i < length; ++i) {
            const unsigned char next = static_cast<unsigned char>(text_[at_ + i]);
            if ((next & 0xC0) != 0x80) return false;
            code = code << 6 | (next & 0x3F);
        }
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        out.append(text_.substr(at_, length));
        at_ += length;
        return true;
    }

    bool string(std::string& out) {
        ++at_;
        for (;;) {
            const int c = peek();
            if (c < 0x20) return false;  // end of text, or a control character (NUL included)
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c >= 0x80) {
                if (!utf8Sequence(out)) return false;
                continue;
            }
            ++at_;
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            const int escape = peek();
            ++at_;
            switch (escape) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                std::optional<std::uint32_t> code = hex4();
                if (!code) return false;
                if (*code >= 0xDC00 && *code <= 0xDFFF) return false;  // a low surrogate alone
                if (*code >= 0xD800 && *code <= 0xDBFF) {
                    if (!literal("\\u")) return false;  // a high surrogate alone
                    const std::optional<std::uint32_t> low = hex4();
                    if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
                    *code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
                }
                appendUtf8(*code, out);
                break;
            }
            default:
                return false;
            }
        }
    }

    static bool isDigit(int c) { return c >= '0' && c <= '9'; }

    bool digits() {
        if (!isDigit(peek())) return false;
        while (isDigit(peek())) ++at_;
        return true;
    }

    bool number(std::string& out) {
        const std::size_t start = at_;
        if (peek() == '-') ++at_;
        if (peek() == '0') {
            ++at_;
        } else if (!digits()) {
            return false;
        }
        if (peek() == '.') {
            ++at_;
            if (!digits()) return false;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++at_;
            if (peek() == '+' || peek() == '-') ++at_;
            if (!digits()) return false;
        }
        const std::string_view token = text_.substr(start, at_ - start);
        out += numberKind(token);
        out += exactDecimal(token);
        return true;
    }
};

// The description of the value of text when it is JSON, else none.
inline std::optional<std::string> describeJsonText(std::string_view text) { return Reader(text).read(); }

}  // namespace json_reference
