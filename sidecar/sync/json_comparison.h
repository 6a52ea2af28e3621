#pragma once

// Equality of JSON values as the workspace exchange compares them: by their
// canonical text (canonicalJsonText: compact, the keys of every object sorted
// at every depth, numbers kept as text in one normal form), so object key
// order never matters and array order always does.

#include "host/json_values.h"

#include <string_view>

// True when both are none, or both are present and their canonical texts are
// identical. A value that cannot be serialised (a string that is not UTF-8)
// equals nothing. Walks both trees side by side without writing either, and
// without recursion, so any depth is compared.
bool jsonValuesEqual(const Json* a, const Json* b);

// Two object keys give the same canonical text: the same bytes, valid UTF-8.
bool jsonKeysEqual(std::string_view a, std::string_view b);
