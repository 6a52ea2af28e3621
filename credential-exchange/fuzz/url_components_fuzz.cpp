// Fuzz target: URL components. Whatever parses joins again into the same text
// (but for the colon of an empty port, which counts as absent), parses again
// into the same components, and has a port of digits up to 65535; with the
// path "/" and no query or fragment, as a row URL is made, it still joins.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/url_components.h"

namespace {

using exchange_platform::URLComponents;

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "credential_exchange_url_fuzz: %s\n", what);
    std::abort();
}

bool same(const URLComponents& a, const URLComponents& b) {
    return a.scheme == b.scheme && a.user == b.user && a.password == b.password &&
           a.host == b.host && a.port == b.port && a.path == b.path && a.query == b.query &&
           a.fragment == b.fragment;
}

bool isPort(const std::string& port) {
    if (port.empty()) return false;
    unsigned long value = 0;
    for (const char c : port) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned long>(c - '0');
        if (value > 65535) return false;
    }
    return true;
}

// `joined` with the colon of an empty port put back after the host.
std::string withEmptyPort(const URLComponents& components, const std::string& joined) {
    size_t hostEnd = components.scheme ? components.scheme->size() + 1 : 0;
    hostEnd += 2;  // "//"
    if (components.user || components.password) {
        hostEnd += components.user.value_or("").size() + 1;
        if (components.password) hostEnd += components.password->size() + 1;
    }
    hostEnd += components.host->size();
    return joined.substr(0, hostEnd) + ":" + joined.substr(hostEnd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::optional<URLComponents> components = URLComponents::parse(text);
    if (!components) return 0;
    require(!components->port || isPort(*components->port), "port not 0 to 65535");

    const std::optional<std::string> joined = components->string();
    require(joined.has_value(), "parsed components do not join");
    const bool emptyPortDropped =
        components->host && !components->port && withEmptyPort(*components, *joined) == text;
    require(*joined == text || emptyPortDropped, "joined text differs from the parsed one");
    const std::optional<URLComponents> again = URLComponents::parse(*joined);
    require(again && same(*again, *components), "joined text parses into other components");

    if (!components->host) return 0;
    components->path = std::string("/");
    components->query.reset();
    components->fragment.reset();
    const std::optional<std::string> origin = components->string();
    require(origin.has_value(), "an origin does not join");
    const std::optional<URLComponents> originAgain = URLComponents::parse(*origin);
    require(originAgain && same(*originAgain, *components),
            "an origin parses into other components");
    return 0;
}
