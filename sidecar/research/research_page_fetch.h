#pragma once

// The GET of a research address with redirects followed by hand: at most six
// requests, the address policy and the excluded origins applied to every hop
// before it is requested.

#include "host/fetch.h"
#include "research/address_policy.h"

#include <functional>
#include <string>
#include <vector>

// What a research fetch needs of the outside world: host-name lookup for the
// address policy and one HTTP exchange that follows no redirect.
struct ResearchNetwork {
    HostResolver resolve;
    std::function<FetchResult(const sidecar_platform::URLRequest&)> send;
};

// getaddrinfo and the streaming fetch.
ResearchNetwork systemResearchNetwork();

// The body and response of the final hop (a 2xx). Throws HostError with the
// policy's sentences, "Este sitio está excluido de las fuentes de IA." for an
// origin in blocked, "La web no ha permitido leer el contenido (HTTP N). Abre
// la fuente en una pestaña si requiere sesión." for any other final status,
// "La página contiene demasiadas redirecciones." after six redirects in a row,
// and the streaming fetch's own sentences.
FetchResult fetchResearchPage(const std::string& address, const std::vector<std::string>& blocked,
                              const ResearchNetwork& network);
