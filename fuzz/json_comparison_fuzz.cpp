// Fuzz target: the direct comparison of two JSON values agrees with the
// comparison of their canonical texts; equal values give the same bytes (a
// value read back from its canonical text writes the same text); what the
// sidecar writes reads back as an equal value; and without numbers kept as
// text the writer gives nlohmann's bytes. The input is two JSON texts, one
// per line (each read as the element of an array, so scalars count too).

#include "host/json_values.h"
#include "sync/json_comparison.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::optional<Json> element(std::string_view text) {
    std::optional<Json> array = parseJson(std::string("[").append(text).append("]"));
    if (!array || array->size() != 1) return std::nullopt;
    return std::move((*array)[0]);
}

void check(bool condition) {
    if (!condition) std::abort();
}

void checkOne(const Json& value) {
    const std::optional<std::string> canonical = canonicalJsonText(value);
    check(canonical.has_value());
    const std::optional<Json> again = element(*canonical);
    check(again && canonicalJsonText(*again) == canonical && jsonValuesEqual(&value, &*again));

    const std::string written = serializeJson(value);
    const std::optional<Json> read = element(written);
    check(read && jsonValuesEqual(&value, &*read) && serializeJson(*read) == written);

    // Numbers kept as text are binary values to nlohmann, which reads its own
    // text of them back as objects.
    const std::string dumped = value.dump();
    if (Json::parse(dumped) == value) check(written == dumped);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    if (newline == std::string_view::npos) return 0;
    const std::optional<Json> a = element(input.substr(0, newline));
    const std::optional<Json> b = element(input.substr(newline + 1));
    if (!a || !b) return 0;
    checkOne(*a);
    checkOne(*b);
    const bool direct = jsonValuesEqual(&*a, &*b);
    check(direct == jsonValuesEqual(&*b, &*a));
    check(direct == (canonicalJsonText(*a) == canonicalJsonText(*b)));
    return 0;
}
