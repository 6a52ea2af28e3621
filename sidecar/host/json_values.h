#pragma once

// Typed reads of untyped JSON records. A value of another JSON type than the
// one asked for counts as absent; a list of objects counts only when every
// element is an object, else it is empty.
//
// Numbers: an integer that fits in 64 bits is read as an integer, any other
// number as a double when the double keeps its value exactly as written (0.1,
// 1E2 and 2.50 come back as 0.1, 100.0 and 2.5). A number that neither holds
// (an integer beyond 64 bits, more digits than a double keeps, a value too
// small or too large for one) is kept as its text, in a binary value of subtype
// kNumberTextSubtype, so that it is written back as it came and no two
// different numbers read alike.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using Json = nlohmann::json;

inline constexpr std::uint64_t kNumberTextSubtype = 0x4E;
// Arrays and objects nested deeper than this make a text fail to parse, so
// that no walk of a parsed tree runs out of stack.
inline constexpr std::size_t kMaxJsonDepth = 512;

std::optional<std::string> stringValue(const Json& object, std::string_view key);
std::optional<bool> boolValue(const Json& object, std::string_view key);
// A number kept as text reads as the nearest double.
std::optional<double> numberValue(const Json& object, std::string_view key);
// The member when it is an object, else nullptr.
const Json* objectValue(const Json& object, std::string_view key);
// The member when it is an array whose every element is an object, else an empty list.
std::vector<const Json*> objectListValue(const Json& object, std::string_view key);
// The member when it is an array whose every element is a string, else an empty list.
std::vector<std::string> stringListValue(const Json& object, std::string_view key);

// The text of a number kept as text, else none.
std::optional<std::string_view> numberText(const Json& value);
// Whether a JSON number text is written as an integer: a sign and digits, no
// fraction and no exponent.
inline bool isIntegerText(std::string_view text) { return text.find_first_of(".eE") == std::string_view::npos; }

// The exact value of a JSON number text: (negative ? -1 : 1) x 0.digits x
// 10^exponent, with digits free of leading and trailing zeros. Zero has no
// digits, exponent "0" and is never negative. The exponent is decimal text
// ("-12", "0", "340"), as long as it needs to be.
struct DecimalValue {
    bool negative = false;
    std::string digits;
    std::string exponent = "0";
    bool operator==(const DecimalValue&) const = default;
};
// None when text is not a JSON number.
std::optional<DecimalValue> decimalValue(std::string_view text);

// Parses JSON as the platform reader does: only an object or an array is
// accepted at the top level, invalid UTF-8 is a failure; so is nesting deeper
// than kMaxJsonDepth, and any byte after the value but white space (a NUL
// byte included). Never throws.
std::optional<Json> parseJson(std::string_view text);
// Compact serialisation without options; numbers kept as text are written as
// they came. Throws on a string that is not valid UTF-8 (values built from
// parsed or decoded text never hold one).
std::string serializeJson(const Json& value);
// The compact text with the keys of every object in sorted order (Json keeps
// them sorted by their UTF-8 bytes) and every number kept as text written in
// one normal form ("0." digits "e" exponent; an integer beyond 64 bits as its
// digits), so that equal values give the same bytes. None when a string is
// not valid UTF-8.
std::optional<std::string> canonicalJsonText(const Json& value);
