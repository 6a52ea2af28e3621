/*
 * Judges a web address in two stages, first by its text and then by the addresses its host
 * resolves to, and throws HostError at the first rule that fails. The text rules run first, so an
 * address they refuse costs no lookup. The lookup is a parameter, with the getaddrinfo version
 * here as its default. Lower-cased copies serve the checks alone; the URL handed back is the one
 * parsed.
 */
#include "research/address_policy.h"

#include "host/host_error.h"
#include "host/unicode_text.h"
#include "platform/ascii_text.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t kMaxAddressCharacters = 4000;
constexpr const char* kNotPublicWebAddress = "La investigación admite direcciones web públicas HTTP o HTTPS.";

bool isDigitsAndDots(const std::string& host) {
    return !host.empty() &&
           std::all_of(host.begin(), host.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

bool isPrivateIPv4(const std::array<std::uint8_t, 16>& bytes) {
    const unsigned a = bytes[0];
    const unsigned b = bytes[1];
    return a == 0 || a == 10 || a == 127 || a >= 224 || (a == 169 && b == 254) || (a == 172 && b >= 16 && b <= 31) ||
           (a == 192 && b == 168) || (a == 100 && b >= 64 && b <= 127);
}

bool isGlobalUnicastIPv6(const std::array<std::uint8_t, 16>& bytes) { return (bytes[0] & 0xE0) == 0x20; }

// Whether the host name is refused by its text alone (lower-cased host).
bool refusedByName(const std::string& host) {
    if (host.find('.') == std::string::npos) return true;
    if (host.ends_with(".local") || host.ends_with(".localhost")) return true;
    if (inet_addr(host.c_str()) != INADDR_NONE) return true;
    if (host.find(':') != std::string::npos) return true;
    return isDigitsAndDots(host);
}

}  // namespace

std::optional<std::vector<ResolvedAddress>> resolveHostName(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps getaddrinfo from repeating an address for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return std::nullopt;
    std::vector<ResolvedAddress> addresses;
    for (const addrinfo* entry = list; entry; entry = entry->ai_next) {
        if (!entry->ai_addr) continue;
        ResolvedAddress address;
        address.family = entry->ai_addr->sa_family;
        if (address.family == AF_INET) {
            const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
            std::memcpy(address.bytes.data(), &ipv4->sin_addr, 4);
        } else if (address.family == AF_INET6) {
            const auto* ipv6 = reinterpret_cast<const sockaddr_in6*>(entry->ai_addr);
            std::memcpy(address.bytes.data(), &ipv6->sin6_addr, 16);
        }
        addresses.push_back(address);
    }
    freeaddrinfo(list);
    return addresses;
}

sidecar_platform::URL validateResearchURL(const std::string& text, const HostResolver& resolve) {
    if (characterCountUpTo(text, kMaxAddressCharacters + 1) > kMaxAddressCharacters)
        throw HostError(kNotPublicWebAddress);
    std::optional<sidecar_platform::URL> url = sidecar_platform::URL::parse(text);
    if (!url) throw HostError(kNotPublicWebAddress);
    const std::string scheme = sidecar_platform::asciiLowercased(url->scheme());
    if (scheme != "http" && scheme != "https") throw HostError(kNotPublicWebAddress);
    if (url->hasUser() || url->hasPassword()) throw HostError(kNotPublicWebAddress);
    if (!url->host() || url->host()->empty()) throw HostError(kNotPublicWebAddress);
    const std::string host = sidecar_platform::asciiLowercased(*url->host());
    if (refusedByName(host)) throw HostError(kNotPublicWebAddress);

    std::optional<std::vector<ResolvedAddress>> addresses = resolve(host);
    if (!addresses || addresses->empty()) throw HostError("No se puede resolver esta web.");
    // One private address refuses the host even beside public ones, since a connection could use
    // either.
    for (const ResolvedAddress& address : *addresses) {
        if (address.family == AF_INET && isPrivateIPv4(address.bytes))
            throw HostError("Esta dirección pertenece a una red privada.");
        if (address.family == AF_INET6 && !isGlobalUnicastIPv6(address.bytes))
            throw HostError("Esta dirección IPv6 pertenece a una red privada o especial.");
    }
    return *url;
}

std::string researchOrigin(const sidecar_platform::URL& url) {
    if (!url.host()) return "";
    std::string origin = url.scheme() + "://" + *url.host();
    if (url.port()) origin += ":" + *url.port();
    return origin;
}
