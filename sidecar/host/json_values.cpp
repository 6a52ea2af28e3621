#include "host/json_values.h"

#include "host/unicode_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

// A value that is not an object gives nullptr just like a missing key, so the typed reads need no
// check of their own. The pointer leads into the object and lasts only as long as the member does.
const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// digits (decimal, no leading zeros, greater than |delta|) plus delta.
std::string shiftedMagnitude(std::string digits, long long delta) {
    // The whole delta enters as the carry of the last digit. "199" plus 5: 9+5 leaves 4 and
    // carries 1, 9+1 leaves 0 and carries 1, 1+1 gives 2, so "204".
    long long carry = delta;
    for (std::size_t i = digits.size(); i-- > 0 && carry != 0;) {
        const long long sum = (digits[i] - '0') + carry;
        // In C++ the remainder of a negative number is negative; adding 10 brings the digit back
        // to 0..9. A sum of -3 gives digit 7 and a carry of -1, which borrows from the next place.
        const long long digit = ((sum % 10) + 10) % 10;
        carry = (sum - digit) / 10;
        digits[i] = static_cast<char>('0' + digit);
    }
    // "99" plus 5 leaves "04" and a carry of 1, which goes in front: "104". A negative carry
    // cannot be left over, because digits is greater than |delta|.
    if (carry > 0) digits.insert(0, std::to_string(carry));
    // Borrowing can empty the leading places: "100" minus 1 is "099" here and "99" once trimmed.
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string::npos ? "0" : digits.substr(first);
}

// The written exponent (sign and digits) plus delta, as decimal text.
std::string exponentPlus(bool negative, std::string_view digits, long long delta) {
    const std::size_t first = digits.find_first_not_of('0');
    digits = first == std::string_view::npos ? std::string_view("0") : digits.substr(first);
    if (digits.size() <= 17) {
        long long value = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), value);
        return std::to_string((negative ? -value : value) + delta);
    }
    // At least 10^17, far beyond any delta a text of parseable size can give.
    std::string exponent = negative ? "-" : "";
    exponent += shiftedMagnitude(std::string(digits), negative ? -delta : delta);
    return exponent;
}

// True when a double read from text keeps the text's value once written.
bool doubleKeepsValue(double value, const std::string& text) {
    // An integer text arrives as a double only when it is beyond 64 bits. It is kept as text even
    // where the double is exact, as for 18446744073709551616, because it would be written back in
    // another form.
    if (isIntegerText(text)) return false;
    // Compares what would be written with what was read, as exact decimals. 2.50 is written as 2.5
    // and both are 0.25 x 10^1, so the double stays; 1e-400 becomes 0.0, which differs, so the
    // text is kept.
    return decimalValue(Json(value).dump()) == decimalValue(text);
}

bool isNumberCharacter(char c) { return isDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

// A number beyond the range of a double, which nlohmann's reader refuses
// before any handler sees its text.
bool isBeyondDouble(std::string_view number) { return std::isinf(std::strtod(std::string(number).c_str(), nullptr)); }

// The numbers of a JSON text that lie beyond the range of a double, by their
// place among the text's numbers, and the text with each of them written as 0.
struct BeyondDoubleNumbers {
    std::string text;
    std::vector<std::pair<std::size_t, std::string>> numbers;  // (place, text), in order
};

BeyondDoubleNumbers withBeyondDoubleNumbersAsZero(std::string_view text) {
    BeyondDoubleNumbers found;
    found.text.reserve(text.size());
    std::size_t place = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '"') {  // a string, copied whole
            std::size_t end = i + 1;
            while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
            end = std::min(end + 1, text.size());
            found.text.append(text, i, end - i);
            i = end;
            continue;
        }
        if (!isDigit(text[i]) && text[i] != '-') {
            found.text += text[i++];
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && isNumberCharacter(text[end])) ++end;
        const std::string_view token = text.substr(i, end - i);
        i = end;
        if (!decimalValue(token)) {  // not a number: the reader refuses the text
            found.text += token;
            continue;
        }
        if (isBeyondDouble(token)) {
            found.numbers.emplace_back(place, token);
            found.text += '0';
        } else {
            found.text += token;
        }
        ++place;
    }
    return found;
}

Json::binary_t keptNumber(const std::string& text) {
    return Json::binary_t(std::vector<std::uint8_t>(text.begin(), text.end()), kNumberTextSubtype);
}

// Builds the tree as nlohmann's reader does, keeping numbers that a double
// would change as their text and refusing nesting beyond kMaxJsonDepth.
// Numbers beyond the range of a double come from a first reading that
// refused them; the reading of the text with them written as 0 puts them
// back in their places.
class TreeReader {
public:
    TreeReader(Json& root, const std::vector<std::pair<std::size_t, std::string>>& beyondDouble)
        : tree_(root, /*allow_exceptions=*/false), beyondDouble_(beyondDouble) {}

    // Whether the reading failed on a number beyond the range of a double.
    bool refusedBeyondDouble() const { return refusedBeyondDouble_; }

    bool null() { return tree_.null(); }
    bool boolean(bool value) { return tree_.boolean(value); }
    bool number_integer(Json::number_integer_t value) {
        if (const std::string* kept = nextBeyondDouble()) return keep(*kept);
        return tree_.number_integer(value);
    }
    bool number_unsigned(Json::number_unsigned_t value) {
        if (const std::string* kept = nextBeyondDouble()) return keep(*kept);
        return tree_.number_unsigned(value);
    }
    bool number_float(Json::number_float_t value, const std::string& text) {
        if (const std::string* kept = nextBeyondDouble()) return keep(*kept);
        if (doubleKeepsValue(value, text)) return tree_.number_float(value, text);
        return keep(text);
    }
    bool string(std::string& value) { return tree_.string(value); }
    bool binary(Json::binary_t& value) { return tree_.binary(value); }
    bool start_object(std::size_t size) { return ++depth_ <= kMaxJsonDepth && tree_.start_object(size); }
    bool key(std::string& value) { return tree_.key(value); }
    bool end_object() {
        --depth_;
        return tree_.end_object();
    }
    bool start_array(std::size_t size) { return ++depth_ <= kMaxJsonDepth && tree_.start_array(size); }
    bool end_array() {
        --depth_;
        return tree_.end_array();
    }
    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& error) {
        constexpr int kNumberOverflow = 406;  // nlohmann's out_of_range error for such a number
        refusedBeyondDouble_ = error.id == kNumberOverflow;
        return tree_.parse_error(position, token, error);
    }

private:
    // The kept text of the number read now when it is one written as 0.
    const std::string* nextBeyondDouble() {
        const std::size_t place = numbers_++;
        if (nextKept_ == beyondDouble_.size() || beyondDouble_[nextKept_].first != place) return nullptr;
        return &beyondDouble_[nextKept_++].second;
    }
    bool keep(const std::string& text) {
        Json::binary_t kept = keptNumber(text);
        return tree_.binary(kept);
    }

    nlohmann::detail::json_sax_dom_parser<Json> tree_;
    const std::vector<std::pair<std::size_t, std::string>>& beyondDouble_;
    std::size_t numbers_ = 0;
    std::size_t nextKept_ = 0;
    std::size_t depth_ = 0;
    bool refusedBeyondDouble_ = false;
};

// One reading with nlohmann's reader; none when it refuses the text.
std::optional<Json> readTree(std::string_view text,
                             const std::vector<std::pair<std::size_t, std::string>>& beyondDouble,
                             bool* refusedBeyondDouble) {
    Json value;
    TreeReader reader(value, beyondDouble);
    const bool read = Json::sax_parse(text.begin(), text.end(), &reader);
    if (refusedBeyondDouble) *refusedBeyondDouble = reader.refusedBeyondDouble();
    if (!read) return std::nullopt;
    return value;
}

// Writes text as a JSON string the way nlohmann's writer does: quotes,
// backslashes and control characters escaped, everything else as it is.
// Returns false (having written part of it) when text is not valid UTF-8.
bool appendString(std::string& out, std::string_view text) {
    out += '"';
    std::size_t plain = 0;  // start of the run not yet written
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t length = utf8SequenceLength(text, i);
            if (length == 0) return false;
            i += length;
            continue;
        }
        if (c >= 0x20 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        out.append(text, plain, i - plain);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default: {
            constexpr char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
        }
        plain = ++i;
    }
    out.append(text, plain, text.size() - plain);
    out += '"';
    return true;
}

// The normal form of a number kept as text (see canonicalJsonText).
std::string canonicalNumberText(std::string_view text) {
    // JSON allows neither leading zeros nor a plus sign, so an integer has only one spelling and
    // needs no change.
    if (isIntegerText(text)) return std::string(text);
    // Dereferenced without a check: the text must be one that the parser accepted as a number.
    const DecimalValue value = *decimalValue(text);
    // 12.50e-400 has the digits 125 and the exponent -400 + 2, so it becomes 0.125e-398, as does
    // 1.25e-399.
    return (value.negative ? "-0." : "0.") + value.digits + "e" + value.exponent;
}

// A scalar as nlohmann writes it, numbers kept as text as they came or in
// their normal form. False for a string that is not valid UTF-8.
bool appendScalar(std::string& out, const Json& value, bool canonical) {
    switch (value.type()) {
    case Json::value_t::string:
        return appendString(out, value.get_ref<const std::string&>());
    case Json::value_t::null:
        out += "null";
        return true;
    case Json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        return true;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: {
        char digits[24];
        auto end = value.is_number_unsigned()
                       ? std::to_chars(digits, digits + sizeof digits, value.get<std::uint64_t>()).ptr
                       : std::to_chars(digits, digits + sizeof digits, value.get<std::int64_t>()).ptr;
        out.append(digits, end);
        return true;
    }
    default:
        if (std::optional<std::string_view> text = numberText(value)) {
            out += canonical ? canonicalNumberText(*text) : std::string(*text);
            return true;
        }
        out += value.dump();  // doubles, and values that parsing never makes
        return true;
    }
}

// Compact JSON without recursion, so any depth is written.
bool appendJson(std::string& out, const Json& root, bool canonical) {
    // A container whose opening bracket is written, with the child to visit next.
    struct Open {
        const Json* container;
        Json::const_iterator next;
    };
    std::vector<Open> open;
    // The node to write in this round; null means to go on with the innermost open container.
    const Json* value = &root;
    for (;;) {
        if (value) {
            // Empty containers are written at once and never opened, so the comma test below can
            // rely on a first child.
            if ((value->is_object() || value->is_array()) && !value->empty()) {
                out += value->is_object() ? '{' : '[';
                open.push_back({value, value->cbegin()});
            } else if (value->is_object()) {
                out += "{}";
            } else if (value->is_array()) {
                out += "[]";
            } else if (!appendScalar(out, *value, canonical)) {
                return false;
            }
            value = nullptr;
        }
        if (open.empty()) return true;
        // Fetched anew each round, because a push_back can move the entries and leave an older
        // reference dangling.
        Open& top = open.back();
        if (top.next == top.container->cend()) {
            out += top.container->is_object() ? '}' : ']';
            open.pop_back();
            continue;
        }
        if (top.next != top.container->cbegin()) out += ',';
        if (top.container->is_object()) {
            if (!appendString(out, top.next.key())) return false;
            out += ':';
        }
        value = &*top.next;
        // Steps on before the child is written, so that the walk resumes behind it once the child
        // is closed.
        ++top.next;
    }
}

}  // namespace

std::optional<std::string> stringValue(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<bool> boolValue(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

std::optional<double> numberValue(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (!value) return std::nullopt;
    if (std::optional<std::string_view> text = numberText(*value))
        return std::strtod(std::string(*text).c_str(), nullptr);
    if (!value->is_number()) return std::nullopt;
    return value->get<double>();
}

const Json* objectValue(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return value && value->is_object() ? value : nullptr;
}

std::vector<const Json*> objectListValue(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    std::vector<const Json*> list;
    if (!value || !value->is_array()) return list;
    for (const Json& element : *value) {
        // One element of another type discards those already collected: [{}, 1] gives an empty
        // list, just like a missing member.
        if (!element.is_object()) return {};
        list.push_back(&element);
    }
    return list;
}

std::vector<std::string> stringListValue(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    std::vector<std::string> list;
    if (!value || !value->is_array()) return list;
    for (const Json& element : *value) {
        if (!element.is_string()) return {};
        list.push_back(element.get<std::string>());
    }
    return list;
}

std::optional<std::string_view> numberText(const Json& value) {
    if (!value.is_binary()) return std::nullopt;
    const Json::binary_t& bytes = value.get_binary();
    if (!bytes.has_subtype() || bytes.subtype() != kNumberTextSubtype) return std::nullopt;
    // The view points into value's own bytes and must not outlive it.
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::optional<DecimalValue> decimalValue(std::string_view text) {
    // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
    std::size_t i = 0;
    const bool negative = i < text.size() && text[i] == '-';
    if (negative) ++i;
    const std::size_t integerStart = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    const std::string_view integer = text.substr(integerStart, i - integerStart);
    // Refuses "", "-" and "01", while a single "0" passes.
    if (integer.empty() || (integer.size() > 1 && integer[0] == '0')) return std::nullopt;
    std::string_view fraction;
    if (i < text.size() && text[i] == '.') {
        const std::size_t start = ++i;
        while (i < text.size() && isDigit(text[i])) ++i;
        fraction = text.substr(start, i - start);
        if (fraction.empty()) return std::nullopt;
    }
    bool exponentNegative = false;
    std::string_view exponent = "0";
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) exponentNegative = text[i++] == '-';
        const std::size_t start = i;
        while (i < text.size() && isDigit(text[i])) ++i;
        exponent = text.substr(start, i - start);
        if (exponent.empty()) return std::nullopt;
    }
    // Anything left over, even a space, means that the text is not a number.
    if (i != text.size()) return std::nullopt;

    // value = 0.significant x 10^(written exponent - fraction size + significant size)
    std::string significant = std::string(integer) + std::string(fraction);
    // Zeros in front are dropped before delta is taken, because each one moves the point. 0.0025
    // leaves "25" with 4 fraction digits, so delta is -2 and the value 0.25 x 10^-2.
    const std::size_t first = significant.find_first_not_of('0');
    DecimalValue value;
    // Returns the defaults, so 0, -0.0 and 0e5 all compare equal.
    if (first == std::string::npos) return value;
    significant.erase(0, first);
    const auto delta = static_cast<long long>(significant.size()) - static_cast<long long>(fraction.size());
    // Zeros at the end do not move the point, so they go only after delta is taken: 2500 keeps
    // delta 4 and becomes 0.25 x 10^4.
    significant.erase(significant.find_last_not_of('0') + 1);
    value.negative = negative;
    value.digits = std::move(significant);
    value.exponent = exponentPlus(exponentNegative, exponent, delta);
    return value;
}

std::optional<Json> parseJson(std::string_view text) {
    // nlohmann's reader takes a NUL byte for the end of the input and would
    // accept what came before it; JSON holds no NUL byte anywhere.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    bool refusedBeyondDouble = false;
    std::optional<Json> value = readTree(text, {}, &refusedBeyondDouble);
    if (!value && refusedBeyondDouble) {
        const BeyondDoubleNumbers found = withBeyondDoubleNumbersAsZero(text);
        value = readTree(found.text, found.numbers, nullptr);
    }
    if (!value || !(value->is_object() || value->is_array())) return std::nullopt;
    return value;
}

std::string serializeJson(const Json& value) {
    std::string text;
    if (!appendJson(text, value, /*canonical=*/false)) throw std::invalid_argument("a JSON string is not valid UTF-8");
    return text;
}

std::optional<std::string> canonicalJsonText(const Json& value) {
    std::string text;
    if (!appendJson(text, value, /*canonical=*/true)) return std::nullopt;
    return text;
}
