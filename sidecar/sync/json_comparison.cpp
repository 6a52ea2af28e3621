#include "sync/json_comparison.h"

#include "host/unicode_text.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// a == b && isValidUTF8(a) in one pass over ASCII runs, eight bytes at a time.
bool sameValidText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    std::size_t i = 0;
    for (; i + 8 <= a.size(); i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a.data() + i, 8);
        std::memcpy(&y, b.data() + i, 8);
        if (x != y) return false;
        if ((x & 0x8080808080808080ULL) != 0) break;
    }
    for (std::size_t k = i; k < a.size(); ++k) {
        if (a[k] != b[k]) return false;
        if (static_cast<unsigned char>(a[k]) >= 0x80) return a.substr(k) == b.substr(k) && isValidUTF8(a.substr(k));
    }
    return true;
}

bool keysEqual(std::string_view a, std::string_view b) { return sameValidText(a, b); }

// What a value's canonical text starts with decides which values can write
// the same text: a double that is not finite is written as null, integers
// and unsigned integers of one value alike, and every other kind apart.
enum class Kind { null, boolean, integer, floating, text, string, array, object, other };

Kind kindOf(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        return Kind::null;
    case Json::value_t::boolean:
        return Kind::boolean;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return Kind::integer;
    case Json::value_t::number_float:
        return std::isfinite(value.get<double>()) ? Kind::floating : Kind::null;
    case Json::value_t::string:
        return Kind::string;
    case Json::value_t::array:
        return Kind::array;
    case Json::value_t::object:
        return Kind::object;
    default:
        return numberText(value) ? Kind::text : Kind::other;
    }
}

bool isNegativeInteger(const Json& value) {
    return value.type() == Json::value_t::number_integer && value.get<std::int64_t>() < 0;
}

bool integersEqual(const Json& a, const Json& b) {
    const bool aNegative = isNegativeInteger(a);
    const bool bNegative = isNegativeInteger(b);
    if (aNegative || bNegative) return aNegative && bNegative && a.get<std::int64_t>() == b.get<std::int64_t>();
    return a.get<std::uint64_t>() == b.get<std::uint64_t>();
}

// Numbers kept as text have the same normal form: both integers or neither,
// of the same value.
bool numberTextsEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    return isIntegerText(a) == isIntegerText(b) && decimalValue(a) == decimalValue(b);
}

// Values that give the same canonical text but differ in type.
bool mixedEqual(const Json& a, const Json& b) {
    const Kind kind = kindOf(a);
    if (kind != kindOf(b)) return false;
    if (kind == Kind::null) return true;
    if (kind == Kind::integer) return integersEqual(a, b);
    const std::optional<std::string> x = canonicalJsonText(a);
    return x && x == canonicalJsonText(b);
}

// Walks both trees side by side in document order, as a recursive walk would,
// with the open containers on a stack of its own.
class Comparison {
public:
    bool equal(const Json& a, const Json& b) {
        if (!enter(a, b)) return false;
        while (!open_.empty()) {
            Open& top = open_.back();
            const Json* x;
            const Json* y;
            if (top.object) {
                if (top.member == top.memberEnd) {
                    open_.pop_back();
                    continue;
                }
                if (!keysEqual(top.member->first, top.otherMember->first)) return false;
                x = &top.member->second;
                y = &top.otherMember->second;
                ++top.member;
                ++top.otherMember;
            } else {
                if (top.element == top.elementEnd) {
                    open_.pop_back();
                    continue;
                }
                x = &*top.element++;
                y = &*top.otherElement++;
            }
            if (!enter(*x, *y)) return false;
        }
        return true;
    }

private:
    struct Open {
        bool object;
        Json::object_t::const_iterator member, otherMember, memberEnd;
        Json::array_t::const_iterator element, otherElement, elementEnd;
    };

    // Settles a pair of scalars; a pair of containers of one size is opened.
    bool enter(const Json& a, const Json& b) {
        const Json::value_t type = a.type();
        if (type != b.type()) return mixedEqual(a, b);
        switch (type) {
        case Json::value_t::null:
            return true;
        case Json::value_t::boolean:
            return a.get<bool>() == b.get<bool>();
        case Json::value_t::number_integer:
            return a.get<std::int64_t>() == b.get<std::int64_t>();
        case Json::value_t::number_unsigned:
            return a.get<std::uint64_t>() == b.get<std::uint64_t>();
        case Json::value_t::number_float: {
            const double x = a.get<double>(), y = b.get<double>();
            // Not finite is written as null; otherwise -0.0 and 0.0 differ.
            if (!std::isfinite(x) || !std::isfinite(y)) return !std::isfinite(x) && !std::isfinite(y);
            return x == y && std::signbit(x) == std::signbit(y);
        }
        case Json::value_t::string: {
            return sameValidText(*a.get_ptr<const std::string*>(), *b.get_ptr<const std::string*>());
        }
        case Json::value_t::object: {
            const Json::object_t& x = *a.get_ptr<const Json::object_t*>();
            const Json::object_t& y = *b.get_ptr<const Json::object_t*>();
            if (x.size() != y.size()) return false;
            if (!x.empty()) open_.push_back({true, x.begin(), y.begin(), x.end(), {}, {}, {}});
            return true;
        }
        case Json::value_t::array: {
            const Json::array_t& x = *a.get_ptr<const Json::array_t*>();
            const Json::array_t& y = *b.get_ptr<const Json::array_t*>();
            if (x.size() != y.size()) return false;
            if (!x.empty()) open_.push_back({false, {}, {}, {}, x.begin(), y.begin(), x.end()});
            return true;
        }
        default: {
            std::optional<std::string_view> x = numberText(a), y = numberText(b);
            if (x && y) return numberTextsEqual(*x, *y);
            return mixedEqual(a, b);
        }
        }
    }

    std::vector<Open> open_;
};

}  // namespace

bool jsonKeysEqual(std::string_view a, std::string_view b) { return keysEqual(a, b); }

bool jsonValuesEqual(const Json* a, const Json* b) {
    if (!a || !b) return !a && !b;
    return Comparison().equal(*a, *b);
}
