#pragma once

// Texts in JSON values, beside the typed reads of json_values.h: a member
// that is a list of strings, and the form of a number's text.

#include "host/json_values.h"

#include <string>
#include <string_view>
#include <vector>

// The member when it is an array whose every element is a string, else an
// empty list.
std::vector<std::string> stringListValue(const Json& object, std::string_view key);

// Whether a JSON number text is written as an integer: a sign and digits, no
// fraction and no exponent.
inline bool isIntegerText(std::string_view text) { return text.find_first_of(".eE") == std::string_view::npos; }
