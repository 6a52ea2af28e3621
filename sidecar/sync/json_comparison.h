#pragma once

// Equality of JSON values as the workspace exchange compares them: by their
// canonical text (compact, the keys of every object sorted at every depth), so
// object key order never matters and array order always does.

#include "host/json_values.h"

// True when both are none, or both are present and their canonical texts are
// identical. A value that cannot be serialised (a string that is not UTF-8)
// equals nothing.
bool jsonValuesEqual(const Json* a, const Json* b);
