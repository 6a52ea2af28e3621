#include "sync/json_comparison.h"

#include <optional>
#include <string>

namespace {

// Json keeps object members in a sorted map, so its compact text already has
// the keys sorted at every depth; numbers and strings always print alike.
std::optional<std::string> canonicalText(const Json& value) {
    try {
        return value.dump();
    } catch (const Json::type_error&) {
        return std::nullopt;
    }
}

}  // namespace

bool jsonValuesEqual(const Json* a, const Json* b) {
    if (!a || !b) return !a && !b;
    std::optional<std::string> left = canonicalText(*a);
    std::optional<std::string> right = canonicalText(*b);
    return left && right && *left == *right;
}
