// Fuzz target: the identity-blind match of two workspaces compares the trees
// directly and must agree with comparing the canonical texts of the stripped
// copy and the other side; and the space-identity predicates agree with one
// another. The input is two JSON texts, one per line.

#include "host/json_values.h"
#include "sync/json_comparison.h"
#include "sync/space_identity.h"

#include "space_identity_reference.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

bool matchThroughTexts(const Json& a, const Json& b) {
    if (isLegacySpaceLayout(&b)) {
        if (std::optional<Json> stripped = removingSpaceIdentity(&a))
            return canonicalJsonText(*stripped) == canonicalJsonText(b);
    }
    return canonicalJsonText(a) == canonicalJsonText(b);
}

void checkPredicates(const Json& x) {
    if (hasLegacySpaceIds(&x)) check(!isLegacySpaceLayout(&x));
    if (hasAmbiguousLegacySpaces(&x)) check(isLegacySpaceLayout(&x));
    if (std::optional<Json> stripped = removingSpaceIdentity(&x)) {
        check(isLegacySpaceLayout(&*stripped));
        check(workspacesMatch(&x, &*stripped));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    if (newline == std::string_view::npos) return 0;
    const std::optional<Json> a = parseJson(input.substr(0, newline));
    const std::optional<Json> b = parseJson(input.substr(newline + 1));
    if (!a || !b) return 0;
    checkPredicates(*a);
    checkPredicates(*b);
    check(workspacesMatch(&*a, &*b) == matchThroughTexts(*a, *b));
    check(workspacesMatch(&*b, &*a) == matchThroughTexts(*b, *a));
    return 0;
}
