#include "research/research_page_fetch.h"

#include "host_error.h"
#include "streaming_fetch.h"

#include <algorithm>

namespace BrowserResearch {
namespace {

constexpr int kMaxRequests = 6;
constexpr double kRequestTimeout = 25.0;

bool isRedirectStatus(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

platform::URLRequest hopRequest(const platform::URL& url) {
    platform::URLRequest request;
    request.url = url.absoluteString();
    request.httpMethod = "GET";
    request.headers = {{"User-Agent", "Fenlow/1.0 (user-requested reading)"}};
    request.timeoutInterval = kRequestTimeout;
    return request;
}

}  // namespace

ResearchNetwork systemResearchNetwork() {
    return {resolveHostName, [](const platform::URLRequest& request) { return fetchStreaming(request); }};
}

FetchResult fetchResearchPage(const std::string& address, const std::vector<std::string>& blocked,
                              const ResearchNetwork& network) {
    std::string current = address;
    for (int hop = 0; hop < kMaxRequests; ++hop) {
        const platform::URL url = validateResearchURL(current, network.resolve);
        if (std::find(blocked.begin(), blocked.end(), researchOrigin(url)) != blocked.end())
            throw HostError("Este sitio está excluido de las fuentes de IA.");
        FetchResult result = network.send(hopRequest(url));
        const long status = result.response.statusCode;
        if (isRedirectStatus(status)) {
            if (std::optional<std::string> location = result.response.value("Location")) {
                if (std::optional<platform::URL> target = platform::URL::resolve(*location, url)) {
                    current = target->absoluteString();
                    continue;
                }
            }
        }
        if (status >= 200 && status <= 299) return result;
        throw HostError("La web no ha permitido leer el contenido (HTTP " + std::to_string(status) +
                        "). Abre la fuente en una pestaña si requiere sesión.");
    }
    throw HostError("La página contiene demasiadas redirecciones.");
}

}  // namespace BrowserResearch
