#include "sync/json_comparison.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Every byte of text is in a well-formed UTF-8 sequence. Runs of ASCII, the
// common case, are checked eight bytes at a time.
bool isValidUTF8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        if (i + 8 <= size) {
            std::uint64_t block;
            std::memcpy(&block, bytes + i, 8);
            if ((block & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (i + length > size || bytes[i + 1] < low || bytes[i + 1] > high) return false;
        for (std::size_t k = 2; k < length; ++k)
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

// What a value's canonical text starts with decides which values can write
// the same text: a double that is not finite is written as null, integers
// and unsigned integers of one value alike, and every other kind apart.
enum class Kind { null, boolean, integer, floating, text, string, array, object, other };

Kind kindOf(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null: return Kind::null;
    case Json::value_t::boolean: return Kind::boolean;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return Kind::integer;
    case Json::value_t::number_float: return std::isfinite(value.get<double>()) ? Kind::floating : Kind::null;
    case Json::value_t::string: return Kind::string;
    case Json::value_t::array: return Kind::array;
    case Json::value_t::object: return Kind::object;
    default: return numberText(value) ? Kind::text : Kind::other;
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

bool isIntegerText(std::string_view text) { return text.find_first_of(".eE") == std::string_view::npos; }

// Numbers kept as text have the same normal form: both integers or neither,
// of the same value.
bool numberTextsEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    return isIntegerText(a) == isIntegerText(b) && decimalValue(a) == decimalValue(b);
}

// Compares pairs of values; containers that agree in size and keys leave
// their members' pairs on the stack for later.
class Comparison {
public:
    bool equal(const Json& a, const Json& b) {
        if (!visit(a, b)) return false;
        while (!pending_.empty()) {
            const auto [x, y] = pending_.back();
            pending_.pop_back();
            if (!members(*x, *y)) return false;
        }
        return true;
    }

private:
    // A scalar pair is settled here; a container pair when its size and kind
    // agree is queued.
    bool visit(const Json& a, const Json& b) {
        const Kind kind = kindOf(a);
        if (kind != kindOf(b)) return false;
        switch (kind) {
        case Kind::null: return true;
        case Kind::boolean: return a.get<bool>() == b.get<bool>();
        case Kind::integer: return integersEqual(a, b);
        case Kind::floating: {
            const double x = a.get<double>(), y = b.get<double>();
            return x == y && std::signbit(x) == std::signbit(y);
        }
        case Kind::text: return numberTextsEqual(*numberText(a), *numberText(b));
        case Kind::string: {
            const std::string& x = a.get_ref<const std::string&>();
            return x == b.get_ref<const std::string&>() && isValidUTF8(x);
        }
        case Kind::array:
        case Kind::object:
            if (a.size() != b.size()) return false;
            if (!a.empty()) pending_.emplace_back(&a, &b);
            return true;
        case Kind::other: break;
        }
        const std::optional<std::string> x = canonicalJsonText(a);
        return x && x == canonicalJsonText(b);
    }

    bool members(const Json& a, const Json& b) {
        if (a.is_array()) {
            const Json::array_t& x = a.get_ref<const Json::array_t&>();
            const Json::array_t& y = b.get_ref<const Json::array_t&>();
            for (std::size_t i = 0; i < x.size(); ++i)
                if (!visit(x[i], y[i])) return false;
            return true;
        }
        const Json::object_t& x = a.get_ref<const Json::object_t&>();
        const Json::object_t& y = b.get_ref<const Json::object_t&>();
        for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
            if (!jsonKeysEqual(i->first, j->first) || !visit(i->second, j->second)) return false;
        return true;
    }

    std::vector<std::pair<const Json*, const Json*>> pending_;
};

}  // namespace

bool jsonKeysEqual(std::string_view a, std::string_view b) { return a == b && isValidUTF8(a); }

bool jsonValuesEqual(const Json* a, const Json* b) {
    if (!a || !b) return !a && !b;
    return Comparison().equal(*a, *b);
}
