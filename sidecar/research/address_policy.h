#pragma once

// Which addresses the research actions may read: public http or https
// addresses with a real host name, without user information, whose name
// resolves and whose every resolved address is public.

#include "platform/url.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct ResolvedAddress {
    int family = 0;                        // AF_INET, AF_INET6 or another family (skipped)
    std::array<std::uint8_t, 16> bytes{};  // network byte order; IPv4 uses the first 4
};

// The addresses a host name resolves to, in the resolver's order; none when
// the lookup fails.
using HostResolver = std::function<std::optional<std::vector<ResolvedAddress>>(const std::string& host)>;

// getaddrinfo with any address family and stream sockets.
std::optional<std::vector<ResolvedAddress>> resolveHostName(const std::string& host);

// The address parsed from text, or HostError with the policy's sentence:
// "La investigación admite direcciones web públicas HTTP o HTTPS." for an
// address that is not public http(s) by its text, "No se puede resolver esta
// web." when the lookup fails, "Esta dirección pertenece a una red privada."
// and "Esta dirección IPv6 pertenece a una red privada o especial." when a
// resolved address is not public.
sidecar_platform::URL validateResearchURL(const std::string& text, const HostResolver& resolve = resolveHostName);

// scheme "://" host, plus ":" port when the address names one; no case folding.
std::string researchOrigin(const sidecar_platform::URL& url);
