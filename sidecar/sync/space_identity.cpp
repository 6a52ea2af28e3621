#include "sync/space_identity.h"

#include "sync/json_comparison.h"
#include "host/unicode_text.h"

#include <set>
#include <string>

namespace {

constexpr const char* kIdentityKeys[] = {"spaceId", "mergedSpaceIds", "legacyAmbiguous"};

// x `spaceAppearance` when x is an object and it is an array of objects, else nullptr.
const Json* appearanceEntries(const Json* x) {
    if (!x || !x->is_object()) return nullptr;
    auto it = x->find("spaceAppearance");
    if (it == x->end() || !it->is_array()) return nullptr;
    for (const Json& entry : *it)
        if (!entry.is_object()) return nullptr;
    return &*it;
}

}  // namespace

bool hasSpaceIdentityFields(const Json& entry) {
    for (const char* key : kIdentityKeys)
        if (entry.contains(key)) return true;
    return false;
}

bool isLegacySpaceLayout(const Json* x) {
    const Json* entries = appearanceEntries(x);
    if (!entries) return false;
    for (const Json& entry : *entries)
        if (hasSpaceIdentityFields(entry)) return false;
    return true;
}

std::optional<Json> removingSpaceIdentity(const Json* x) {
    const Json* entries = appearanceEntries(x);
    if (!entries) return std::nullopt;
    Json stripped = Json::array();
    for (const Json& entry : *entries) {
        Json copy = entry;
        for (const char* key : kIdentityKeys) copy.erase(key);
        stripped.push_back(std::move(copy));
    }
    Json result = *x;
    result["spaceAppearance"] = std::move(stripped);
    return result;
}

bool workspacesMatch(const Json* a, const Json* b) {
    if (isLegacySpaceLayout(b)) {
        if (std::optional<Json> stripped = removingSpaceIdentity(a)) return jsonValuesEqual(&*stripped, b);
    }
    return jsonValuesEqual(a, b);
}

bool hasAmbiguousLegacySpaces(const Json* x) {
    if (!isLegacySpaceLayout(x)) return false;
    auto spaces = x->find("spaces");
    if (spaces == x->end() || !spaces->is_array()) return false;
    std::set<std::string> names;
    for (const Json& name : *spaces) {
        if (!name.is_string()) return false;
        names.insert(canonicalForm(name.get<std::string>()));
    }
    return names.size() < spaces->size();
}

bool hasLegacySpaceIds(const Json* x) {
    const Json* entries = appearanceEntries(x);
    if (!entries) return false;
    for (const Json& entry : *entries) {
        auto id = entry.find("spaceId");
        if (id != entry.end() && id->is_string() && id->get<std::string>().starts_with("legacy-")) return true;
    }
    return false;
}
