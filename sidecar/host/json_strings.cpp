/*
 * Reads a member as a list of strings, all or nothing: ["a", 3] gives an empty list, just like a
 * missing member.
 */
#include "host/json_strings.h"

std::vector<std::string> stringListValue(const Json& object, std::string_view key) {
    if (!object.is_object()) return {};
    auto member = object.find(key);
    if (member == object.end() || !member->is_array()) return {};
    std::vector<std::string> strings;
    for (const Json& element : *member) {
        if (!element.is_string()) return {};
        strings.push_back(element.get<std::string>());
    }
    return strings;
}
