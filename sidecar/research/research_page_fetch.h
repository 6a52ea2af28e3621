#pragma once

// The GET of a research address with redirects followed by hand: at most six
// requests, the address policy and the excluded origins applied to every hop
// before it is requested.

#include "host/fetch.h"
#include "host/streaming_fetch.h"
#include "research/address_policy.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// What a research fetch needs of the outside world: host-name lookup for the
// address policy and one HTTP exchange that follows no redirect. The exchange
// returns the whole body and, given a sink, also hands it each chunk as it
// arrives.
struct ResearchNetwork {
    HostResolver resolve;
    std::function<FetchResult(const sidecar_platform::URLRequest&, StreamSink*)> send;
};

// Makes the sink that scans one hop's answer while it arrives (the DeltaEvents
// of a request that asked for them). The research layer knows nothing of what
// the sink does; the caller that knows the request hands it in.
using StreamSinkFactory = std::function<std::unique_ptr<StreamSink>()>;

// getaddrinfo and the streaming fetch.
ResearchNetwork systemResearchNetwork();

// The body and response of the final hop (a 2xx). Throws HostError with the
// policy's sentences, "Este sitio está excluido de las fuentes de IA." for an
// origin in blocked, "La web no ha permitido leer el contenido (HTTP N). Abre
// la fuente en una pestaña si requiere sesión." for any other final status,
// "La página contiene demasiadas redirecciones." after six redirects in a row,
// and the streaming fetch's own sentences. With scan, every hop's answer goes
// through a sink of its own (a redirect's too: sinks see the status).
FetchResult fetchResearchPage(const std::string& address, const std::vector<std::string>& blocked,
                              const ResearchNetwork& network, const StreamSinkFactory& scan = {});
