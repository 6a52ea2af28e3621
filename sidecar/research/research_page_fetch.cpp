/*
 * Fetches a research page one request at a time, following redirects itself so that each new
 * address passes the same checks as the first. Each turn of the loop validates the address, keeps
 * the IP addresses that the check resolved, compares the origin with the blocked list and only
 * then sends. The answer either supplies the next address, is returned, or ends in a HostError.
 */
#include "research/research_page_fetch.h"

#include "host/host_error.h"
#include "host/streaming_fetch.h"

#include <algorithm>
#include <arpa/inet.h>

namespace {

// The first request counts too, so a page can be at most five redirects away.
constexpr int kMaxRequests = 6;
constexpr double kRequestTimeout = 25.0;

// 300 and 304 are left out, so they are reported as failed final statuses.
bool isRedirectStatus(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The text stays empty if inet_ntop cannot convert the address. The buffer size fits both IPv4 and
// IPv6.
std::string addressText(const ResolvedAddress& address) {
    char text[INET6_ADDRSTRLEN] = "";
    inet_ntop(address.family, address.bytes.data(), text, sizeof text);
    return text;
}

// The hop's request, sent only to the addresses the policy checked, so that a
// second lookup cannot lead the connection somewhere else.
sidecar_platform::URLRequest hopRequest(const sidecar_platform::URL& url, const std::vector<ResolvedAddress>& vetted) {
    sidecar_platform::URLRequest request;
    for (const ResolvedAddress& address : vetted)
        if (address.family == AF_INET || address.family == AF_INET6)
            request.pinnedAddresses.push_back(addressText(address));
    request.url = url.absoluteString();
    request.httpMethod = "GET";
    request.headers = {{"User-Agent", "Fenlow/1.0 (user-requested reading)"}};
    request.timeoutInterval = kRequestTimeout;
    return request;
}

// Keeps the body that a sink of the streaming fetch is handed, and passes
// every chunk on to the scanning sink.
class BodyKeepingSink final : public StreamSink {
public:
    explicit BodyKeepingSink(StreamSink& scan) : scan_(scan) {}
    void received(int statusCode, std::string_view chunk) override {
        body.append(chunk);
        scan_.received(statusCode, chunk);
    }
    void ended() override { scan_.ended(); }

    std::string body;

private:
    StreamSink& scan_;
};

}  // namespace

ResearchNetwork systemResearchNetwork() {
    return {resolveHostName, [](const sidecar_platform::URLRequest& request, StreamSink* scan) {
                if (!scan) return fetchStreaming(request);
                BodyKeepingSink keeper(*scan);
                FetchResult result = fetchStreaming(request, 95.0, &keeper);
                // With a sink, the body comes from the keeper, so callers find it in result.data
                // in both cases.
                result.data = std::move(keeper.body);
                return result;
            }};
}

FetchResult fetchResearchPage(const std::string& address, const std::vector<std::string>& blocked,
                              const ResearchNetwork& network, const StreamSinkFactory& scan) {
    std::string current = address;
    for (int hop = 0; hop < kMaxRequests; ++hop) {
        // Starts empty on each hop, so addresses of the previous host are never pinned for the
        // next one.
        std::vector<ResolvedAddress> vetted;
        const sidecar_platform::URL url = validateResearchURL(current, [&](const std::string& host) {
            std::optional<std::vector<ResolvedAddress>> addresses = network.resolve(host);
            if (addresses) vetted = *addresses;
            return addresses;
        });
        if (std::find(blocked.begin(), blocked.end(), researchOrigin(url)) != blocked.end())
            throw HostError("Este sitio está excluido de las fuentes de IA.");
        // The sink lives until the end of this hop, past the send that uses its raw pointer.
        const std::unique_ptr<StreamSink> sink = scan ? scan() : nullptr;
        FetchResult result = network.send(hopRequest(url, vetted), sink.get());
        const long status = result.response.statusCode;
        if (isRedirectStatus(status)) {
            // A redirect without a usable Location falls through to the status check and fails
            // there, for example as HTTP 302.
            if (std::optional<std::string> location = result.response.value("Location")) {
                if (std::optional<sidecar_platform::URL> target = sidecar_platform::URL::resolve(*location, url)) {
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
