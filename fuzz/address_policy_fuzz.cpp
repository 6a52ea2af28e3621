// Fuzz target: the research address policy by the text of the address alone
// (every name resolves to one public address). An address it accepts is read
// by libcurl's URL parser, as the connection will read it, with an http or
// https scheme, no user information, and the very host name the policy looked
// up (the connection is pinned to that name's checked addresses); that host
// is never an address literal in a refused range.

#include "curl_url_part.h"
#include "host/host_error.h"
#include "research/address_policy.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::string lowerCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The host as an address literal in one of the ranges the policy refuses
// (any IPv6 literal outside 2000::/3).
bool isRefusedLiteral(std::string host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    std::uint8_t bytes[16] = {};
    if (inet_pton(AF_INET, host.c_str(), bytes) == 1) {
        const unsigned a = bytes[0], b = bytes[1];
        return a == 0 || a == 10 || a == 127 || a >= 224 || (a == 169 && b == 254) ||
               (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168) || (a == 100 && b >= 64 && b <= 127);
    }
    if (inet_pton(AF_INET6, host.c_str(), bytes) == 1) return (bytes[0] & 0xE0) != 0x20;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (text.find('\0') != std::string::npos) return 0;
    std::string lookedUp;
    auto resolver = [&](const std::string& host) -> std::optional<std::vector<ResolvedAddress>> {
        lookedUp = host;
        ResolvedAddress address;
        address.family = AF_INET;
        address.bytes = {93, 184, 216, 34};
        return std::vector<ResolvedAddress>{address};
    };
    std::optional<sidecar_platform::URL> url;
    try {
        url = validateResearchURL(text, resolver);
    } catch (const HostError&) {
        return 0;
    }

    // Read as the URL session reads a request's address.
    CURLU* handle = curl_url();
    if (curl_url_set(handle, CURLUPART_URL, url->absoluteString().c_str(), 0) != CURLUE_OK) std::abort();
    const std::optional<std::string> scheme = curlPart(handle, CURLUPART_SCHEME);
    const std::optional<std::string> host = curlPart(handle, CURLUPART_HOST);
    const bool hasUser =
        curlPart(handle, CURLUPART_USER).has_value() || curlPart(handle, CURLUPART_PASSWORD).has_value();
    curl_url_cleanup(handle);
    if (!scheme || (*scheme != "http" && *scheme != "https") || hasUser) std::abort();
    if (!host || lowerCased(*host) != lookedUp || isRefusedLiteral(*host)) std::abort();
    return 0;
}
