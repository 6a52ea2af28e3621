#pragma once

// The workspace without its space-identity fields, built as a whole copy:
// what workspacesMatch must agree with, used to check it.

#include "host/json_values.h"

#include <optional>

// A copy of x whose `spaceAppearance` entries lack `spaceId`, `mergedSpaceIds`
// and `legacyAmbiguous`, everything else unchanged; none unless x is an object
// whose `spaceAppearance` is an array of objects.
inline std::optional<Json> removingSpaceIdentity(const Json* x) {
    if (!x || !x->is_object()) return std::nullopt;
    auto entries = x->find("spaceAppearance");
    if (entries == x->end() || !entries->is_array()) return std::nullopt;
    Json result = *x;
    for (Json& entry : result["spaceAppearance"]) {
        if (!entry.is_object()) return std::nullopt;
        for (const char* key : {"spaceId", "mergedSpaceIds", "legacyAmbiguous"}) entry.erase(key);
    }
    return result;
}
