#include "sync/space_identity.h"

#include "host/unicode_text.h"
#include "sync/json_comparison.h"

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

// The entry has `spaceId`, `mergedSpaceIds` or `legacyAmbiguous`, whatever the value.
bool hasSpaceIdentityFields(const Json& entry) {
    for (const char* key : kIdentityKeys)
        if (entry.contains(key)) return true;
    return false;
}

}  // namespace

bool isLegacySpaceLayout(const Json* x) {
    const Json* entries = appearanceEntries(x);
    if (!entries) return false;
    for (const Json& entry : *entries)
        if (hasSpaceIdentityFields(entry)) return false;
    return true;
}

namespace {

bool isIdentityKey(const std::string& key) {
    for (const char* identity : kIdentityKeys)
        if (key == identity) return true;
    return false;
}

// jsonValuesEqual(entry without its identity keys, other).
bool entriesMatch(const Json& entry, const Json& other) {
    // get_ref throws on a non-object, so both entries must already have been checked;
    // appearanceEntries does that for each side.
    const Json::object_t& x = entry.get_ref<const Json::object_t&>();
    const Json::object_t& y = other.get_ref<const Json::object_t&>();
    auto j = y.begin();
    for (auto i = x.begin(); i != x.end(); ++i, ++j) {
        while (i != x.end() && isIdentityKey(i->first)) ++i;
        if (i == x.end()) break;
        if (j == y.end() || !jsonKeysEqual(i->first, j->first) || !jsonValuesEqual(&i->second, &j->second))
            return false;
    }
    // Keys left over in y mean it holds something x lacks.
    return j == y.end();
}

// jsonValuesEqual(a without its identity keys, b) without building the copy;
// a has appearance entries and b is an object.
bool matchesWithoutIdentity(const Json& a, const Json& b) {
    // Identity keys sit inside entries, never at this level, so the counts must agree as they are.
    // This also lets j advance with i without its own end check.
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (!jsonKeysEqual(i.key(), j.key())) return false;
        if (i.key() != "spaceAppearance") {
            if (!jsonValuesEqual(&*i, &*j)) return false;
            continue;
        }
        // b is in the legacy layout, so its entries are objects too.
        if (i->size() != j->size()) return false;
        for (std::size_t k = 0; k < i->size(); ++k)
            if (!entriesMatch((*i)[k], (*j)[k])) return false;
    }
    return true;
}

}  // namespace

bool workspacesMatch(const Json* a, const Json* b) {
    // The legacy test on b also guarantees that it is a non-null object, which the dereference and
    // the entry walk rely on.
    if (isLegacySpaceLayout(b) && appearanceEntries(a)) return matchesWithoutIdentity(*a, *b);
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
    // The set collapses equal names: "Casa", "Casa" gives one name for two spaces, hence
    // ambiguous. An empty list gives 0 < 0, which is false.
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
