#include "host/json_values.h"

namespace {

// nlohmann's own tree builder, refusing nesting deeper than kMaxJsonDepth.
class DepthLimitedBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
public:
    explicit DepthLimitedBuilder(Json& result) : json_sax_dom_parser(result, /*allow_exceptions=*/false) {}

    bool start_object(std::size_t count) { return enter() && json_sax_dom_parser::start_object(count); }
    bool start_array(std::size_t count) { return enter() && json_sax_dom_parser::start_array(count); }
    bool end_object() {
        --depth_;
        return json_sax_dom_parser::end_object();
    }
    bool end_array() {
        --depth_;
        return json_sax_dom_parser::end_array();
    }

private:
    bool enter() { return ++depth_ <= kMaxJsonDepth; }

    std::size_t depth_ = 0;
};

const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

}  // namespace

std::optional<std::string> stringValue(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<bool> boolValue(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

std::optional<double> numberValue(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (!value || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

const Json* objectValue(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return value && value->is_object() ? value : nullptr;
}

std::vector<const Json*> objectListValue(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    std::vector<const Json*> list;
    if (!value || !value->is_array()) return list;
    for (const Json& element : *value) {
        if (!element.is_object()) return {};
        list.push_back(&element);
    }
    return list;
}

std::optional<Json> parseJson(std::string_view text) {
    Json value;
    DepthLimitedBuilder builder(value);
    if (!Json::sax_parse(text.begin(), text.end(), &builder)) return std::nullopt;
    if (value.is_discarded() || !(value.is_object() || value.is_array())) return std::nullopt;
    return value;
}

std::string serializeJson(const Json& value) {
    return value.dump();
}
