// Fuzz target: parseJson against a second reading of JSON texts written from
// RFC 8259 alone (json_text_reference.h). Both take the same texts for JSON,
// and for those give the same value: strings byte for byte, the last value of
// a key given twice, every number of the same kind (64-bit integer, double,
// kept as text) with the same exact value. What serializeJson writes of the
// value reads back, with either reader, as the same value.

#include "host/json_values.h"
#include "json_text_reference.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Puts the number in a one-element array and has the reference reader describe it; character 1 of
// that description, right after "[", is the element's kind letter. Text the reference doesn't read
// as a number gives nothing. For 'i' and "12" the text read is "[12]" and the result is 'i'
// followed by exactDecimal("12").
std::optional<std::string> describeNumber(char kind, std::string_view written) {
    const std::optional<std::string> element =
        json_reference::describeJsonText(std::string("[").append(written).append("]"));
    const char letter = element && element->size() > 1 ? (*element)[1] : '\0';
    if (letter != 'i' && letter != 'd' && letter != 'x') return std::nullopt;
    // The caller's kind goes in front, not the letter just found, so a value stored as the wrong
    // kind still shows up as a difference.
    return kind + json_reference::exactDecimal(written);
}

// The description json_text_reference.h gives, of a parsed value.
std::string describe(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        return "n";
    case Json::value_t::boolean:
        return value.get<bool>() ? "t" : "f";
    case Json::value_t::string: {
        const std::string& text = value.get_ref<const std::string&>();
        // The byte count in front keeps commas and brackets inside a string from passing for
        // structure: "a,b" becomes s3:a,b.
        return std::string("s").append(std::to_string(text.size())).append(":").append(text);
    }
    case Json::value_t::number_integer:
        // Safe to dereference: the decimal digits of a 64-bit integer, with or without a minus
        // sign, are a JSON number.
        return *describeNumber('i', std::to_string(value.get<std::int64_t>()));
    // Same letter as the signed case, so how the library stores an integer makes no difference.
    case Json::value_t::number_unsigned:
        return *describeNumber('i', std::to_string(value.get<std::uint64_t>()));
    case Json::value_t::number_float:
        return describeNumber('d', json_reference::writtenDoubleText(value.get<double>())).value_or("?");
    case Json::value_t::binary: {
        const std::optional<std::string_view> text = numberText(value);
        if (!text) return "?binary";
        return describeNumber('x', *text).value_or("?text");
    }
    case Json::value_t::array: {
        std::string out = "[";
        for (const Json& element : value) out += describe(element) + ",";
        return out + "]";
    }
    case Json::value_t::object: {
        std::string out = "{";
        // Descriptions are compared as plain strings, so the members' order here has to match the
        // reference's.
        for (const auto& [key, member] : value.items())
            out.append("s")
                .append(std::to_string(key.size()))
                .append(":")
                .append(key)
                .append(":")
                .append(describe(member))
                .append(",");
        return out + "}";
    }
    default:
        return "?";
    }
}

std::string printable(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        // Without the cast, a byte from 0x80 up could be negative and print as more than two hex
        // digits.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            out += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        }
    }
    // The cut comes after escaping, so it can fall in the middle of an escape.
    return out.size() > 600 ? out.substr(0, 600) + "..." : out;
}

// The arguments are built before the call, so describe runs even when nothing differs.
void check(bool same, const char* what, std::string_view input, std::string_view sidecar, std::string_view reference) {
    if (same) return;
    std::fprintf(stderr, "difference (%s)\n input:     %s\n parseJson: %s\n reference: %s\n", what,
                 printable(input).c_str(), printable(sidecar).c_str(), printable(reference).c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::optional<std::string> reference = json_reference::describeJsonText(input);
    const std::optional<Json> parsed = parseJson(input);
    // Must come first: once acceptance agrees, a parsed value means that the reference can be
    // dereferenced too.
    check(parsed.has_value() == reference.has_value(), "acceptance", input, parsed ? describe(*parsed) : "not JSON",
          reference.value_or("not JSON"));
    if (!parsed) return 0;
    const std::string described = describe(*parsed);
    check(described == *reference, "value", input, described, *reference);

    const std::string written = serializeJson(*parsed);
    const std::optional<Json> again = parseJson(written);
    const std::optional<std::string> writtenReference = json_reference::describeJsonText(written);
    check(again && describe(*again) == described, "written text read back", written,
          again ? describe(*again) : "not JSON", described);
    // Compares optionals, so a refusal of the written text counts as a difference.
    check(writtenReference == reference, "written text read by the reference", written,
          writtenReference.value_or("not JSON"), *reference);
    return 0;
}
