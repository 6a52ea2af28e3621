/*
 * Builds a research network whose lookups read a table and whose requests end at local servers. A
 * request goes to a URL session task, whose callbacks fill a collector while the sender waits on
 * its semaphore; the sender then moves the body and response out, or throws.
 */
#include "research_test_network.h"

#include "host/host_error.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstdlib>
#include <semaphore>
#include <stdexcept>
#include <unistd.h>

namespace {

// Tries IPv4 first, then IPv6; text that is neither returns the address with its family as
// default-constructed.
ResolvedAddress parsedAddress(const std::string& text) {
    ResolvedAddress address;
    if (inet_pton(AF_INET, text.c_str(), address.bytes.data()) == 1) {
        address.family = AF_INET;
    } else if (inet_pton(AF_INET6, text.c_str(), address.bytes.data()) == 1) {
        address.family = AF_INET6;
    }
    return address;
}

class Collector final : public sidecar_platform::URLSessionDelegate {
public:
    explicit Collector(StreamSink* scan) : scan_(scan) {}

    // Starts at 0, so the sender blocks until didComplete releases it.
    std::binary_semaphore done{0};
    std::string data;
    std::optional<sidecar_platform::HTTPURLResponse> response;
    std::optional<sidecar_platform::URLError> error;

    void didReceiveResponse(const sidecar_platform::HTTPURLResponse& head) override { response = head; }
    bool didReceiveData(std::string_view chunk) override {
        data.append(chunk);
        // The sink is told the status with each chunk, so chunks reach it only after a response
        // head has come.
        if (scan_ && response) scan_->received(response->statusCode, chunk);
        return true;
    }
    void didComplete(const std::optional<sidecar_platform::URLError>& completionError) override {
        error = completionError;
        if (scan_) scan_->ended();
        // Released last: the sender may then read the fields and return, after which the sink must
        // not be used from here.
        done.release();
    }

private:
    StreamSink* scan_;
};

}  // namespace

ResearchNetwork testResearchNetwork(const TestHostTable& hosts, int httpPort, int httpsPort,
                                    const std::string& caBundle) {
    ResearchNetwork network;
    // The table is captured by copy, so the network may outlive the caller's. A name listed with
    // no addresses gives an empty list, not none.
    network.resolve = [hosts](const std::string& host) -> std::optional<std::vector<ResolvedAddress>> {
        auto entry = hosts.find(host);
        if (entry == hosts.end()) return std::nullopt;
        std::vector<ResolvedAddress> addresses;
        for (const std::string& text : entry->second) addresses.push_back(parsedAddress(text));
        return addresses;
    };
    sidecar_platform::URLSessionConfiguration configuration;
    configuration.extraCABundle = caBundle;
    // Must come before the catch-all entry below, which matches port 443 as well. With httpsPort 0
    // it is left out and port 443 goes to httpPort too.
    if (httpsPort) configuration.connectTo.push_back(":443:127.0.0.1:" + std::to_string(httpsPort));
    configuration.connectTo.push_back("::127.0.0.1:" + std::to_string(httpPort));
    network.send = [configuration](const sidecar_platform::URLRequest& request, StreamSink* scan) {
        auto collector = std::make_shared<Collector>(scan);
        sidecar_platform::URLSessionDataTask task(configuration, request, collector);
        task.resume();
        collector->done.acquire();
        if (collector->error || !collector->response) throw HostError("La respuesta se ha interrumpido.");
        return FetchResult{std::move(collector->data), std::move(*collector->response)};
    };
    return network;
}
