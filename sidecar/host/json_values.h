#pragma once

// Typed reads of untyped JSON records. A value of another JSON type than the
// one asked for counts as absent; a list of objects counts only when every
// element is an object, else it is empty.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

using Json = nlohmann::json;

std::optional<std::string> stringValue(const Json& object, std::string_view key);
std::optional<bool> boolValue(const Json& object, std::string_view key);
std::optional<double> numberValue(const Json& object, std::string_view key);
// The member when it is an object, else nullptr.
const Json* objectValue(const Json& object, std::string_view key);
// The member when it is an array whose every element is an object, else an empty list.
std::vector<const Json*> objectListValue(const Json& object, std::string_view key);

// Arrays and objects nested deeper than this are refused by every JSON reader
// of the sidecar, so that nothing that walks a value (serialising, copying,
// comparing) recurses without bound.
inline constexpr std::size_t kMaxJsonDepth = 512;

// Parses JSON as the platform reader does: only an object or an array is
// accepted at the top level, invalid UTF-8 is a failure, and so is nesting
// deeper than kMaxJsonDepth. Never throws.
std::optional<Json> parseJson(std::string_view text);
// Compact serialisation without options. Throws on a string that is not
// valid UTF-8 (values built from parsed or decoded text never hold one).
std::string serializeJson(const Json& value);
