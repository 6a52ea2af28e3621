// Research fetches against an HTTP server on 127.0.0.1: names resolve from a
// table of public addresses and every connection goes to the test server.

#include "research/research_page_fetch.h"

#include "host/host_error.h"
#include "research_test_network.h"
#include "test_http_server.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

// One local server plays every host in the table. Its handlers log the requests they receive,
// which lets tests check both the outcome of a fetch and which hops really reached the network.
class ResearchPageFetch : public ::testing::Test {
protected:
    void SetUp() override {
        // Counts down by redirect: /hop/2 leads to /hop/1, then to /hop/0, which answers "final".
        // Reading /hop/N therefore takes N + 1 requests.
        server_.server().Get(R"(/hop/(\d+))", [this](const httplib::Request& request, httplib::Response& response) {
            record(request);
            const int left = std::stoi(request.matches[1]);
            if (left == 0) {
                response.set_content("final", "text/plain");
                return;
            }
            response.status = 302;
            response.set_header("Location", "/hop/" + std::to_string(left - 1));
        });
        // Redirects to whatever the target parameter says, so a test can choose any second hop.
        server_.server().Get("/to", [this](const httplib::Request& request, httplib::Response& response) {
            record(request);
            response.status = 301;
            response.set_header("Location", request.get_param_value("target"));
        });
        server_.server().Get(R"(/status/(\d+))", [this](const httplib::Request& request, httplib::Response& response) {
            record(request);
            // No Location is set, so even a 302 from here is a final answer.
            response.status = std::stoi(request.matches[1]);
        });
        server_.start();
        // The private name resolves to an address in a private range, which the policy must refuse
        // although the name looks ordinary.
        network_ = testResearchNetwork({{"pages.example.com", {"93.184.216.34"}},
                                        {"other.example.com", {"93.184.216.35"}},
                                        {"private.example.com", {"192.168.0.10"}},
                                        {"xn--bcher-kva.example", {"93.184.216.36"}}},
                                       server_.port());
    }

    int serverPort() const { return server_.port(); }
    std::string base() const { return "http://pages.example.com:" + std::to_string(server_.port()); }

    // Gives the HostError's message, or "" when the fetch succeeds.
    std::string failure(const std::string& address, const std::vector<std::string>& blocked = {}) {
        try {
            fetchResearchPage(address, blocked, network_);
        } catch (const HostError& error) {
            return error.message();
        }
        return "";
    }

    std::vector<std::string> requested() {
        std::lock_guard lock(mutex_);
        return requested_;
    }

    ResearchNetwork network_;

private:
    void record(const httplib::Request& request) {
        std::lock_guard lock(mutex_);
        // An entry reads like "pages.example.com:8080/hop/4 Fenlow/1.0 (user-requested reading)".
        // The Host header shows which name was asked for, since every name reaches the same
        // server.
        requested_.push_back(request.get_header_value("Host") + request.target + " " +
                             request.get_header_value("User-Agent"));
    }

    TestHTTPServer server_;
    std::mutex mutex_;
    std::vector<std::string> requested_;
};

// /hop/5 uses all six requests that are allowed, from 5 down to 0, so it is the longest chain that
// still succeeds.
TEST_F(ResearchPageFetch, FollowsFiveRedirectsResolvingRelativeLocations) {
    FetchResult result = fetchResearchPage(base() + "/hop/5", {}, network_);
    EXPECT_EQ(result.response.statusCode, 200);
    EXPECT_EQ(result.data, "final");
    EXPECT_EQ(result.response.url, base() + "/hop/0");
    std::vector<std::string> hops = requested();
    ASSERT_EQ(hops.size(), 6u);
    EXPECT_EQ(hops[1],
              "pages.example.com:" + std::to_string(serverPort()) + "/hop/4 Fenlow/1.0 (user-requested reading)");
}

TEST_F(ResearchPageFetch, SendsEachHopOnlyToTheAddressesThePolicyChecked) {
    std::vector<std::vector<std::string>> pinned;
    ResearchNetwork recording = network_;
    // The wrapper notes the pinned addresses and passes the request on to the fixture's own
    // network, so the exchange still takes place.
    recording.send = [&](const sidecar_platform::URLRequest& request, StreamSink* scan) {
        pinned.push_back(request.pinnedAddresses);
        return network_.send(request, scan);
    };
    const std::string port = std::to_string(serverPort());
    fetchResearchPage(base() + "/to?target=http://other.example.com:" + port + "/hop/0", {}, recording);
    // Each hop carries just its own host's address: ending in 34 for the first and 35 for the
    // second.
    EXPECT_EQ(pinned, (std::vector<std::vector<std::string>>{{"93.184.216.34"}, {"93.184.216.35"}}));
}

TEST_F(ResearchPageFetch, GivesUpOnTheSixthRedirectInARow) {
    // The six requests are /hop/6 to /hop/1, all redirects, so /hop/0 is never asked for.
    EXPECT_EQ(failure(base() + "/hop/6"), "La página contiene demasiadas redirecciones.");
    EXPECT_EQ(requested().size(), 6u);
}

TEST_F(ResearchPageFetch, AppliesThePolicyAndTheBlockedOriginsToEveryHopBeforeItIsRequested) {
    const std::string port = std::to_string(serverPort());
    EXPECT_EQ(failure(base() + "/to?target=http://private.example.com:" + port + "/x"),
              "Esta dirección pertenece a una red privada.");
    // An address written as a loopback IP gets a different sentence from a name that resolves to a
    // private one.
    EXPECT_EQ(failure(base() + "/to?target=http://127.0.0.1:" + port + "/x"),
              "La investigación admite direcciones web públicas HTTP o HTTPS.");
    EXPECT_EQ(failure(base() + "/to?target=http://other.example.com:" + port + "/hop/0",
                      {"http://other.example.com:" + port}),
              "Este sitio está excluido de las fuentes de IA.");
    EXPECT_EQ(requested().size(), 3u);  // only the first hop of each
    // Here the first address itself is blocked, so the count stays at three.
    EXPECT_EQ(failure(base() + "/hop/0", {base()}), "Este sitio está excluido de las fuentes de IA.");
    EXPECT_EQ(requested().size(), 3u);
}

TEST_F(ResearchPageFetch, RefusesRedirectsToAddressesThatAreNotWebAddresses) {
    for (const char* target : {"data:text/html,hola", "mailto:ana@example.com", "ftp://files.example.com/"}) {
        EXPECT_EQ(failure(base() + "/to?target=" + target),
                  "La investigación admite direcciones web públicas HTTP o HTTPS.")
            << target;
    }
    // One request for each target: the redirect was received, and its destination was refused
    // without being contacted.
    EXPECT_EQ(requested().size(), 3u);
}

// The name is converted before the request, so the Host header, the response address and the
// blocked list all use the xn-- form.
TEST_F(ResearchPageFetch, RequestsInternationalNamesInTheirASCIIForm) {
    const std::string port = std::to_string(serverPort());
    FetchResult result = fetchResearchPage("http://bücher.example:" + port + "/hop/1", {}, network_);
    EXPECT_EQ(result.data, "final");
    EXPECT_EQ(result.response.url, "http://xn--bcher-kva.example:" + port + "/hop/0");
    EXPECT_EQ(requested().at(0), "xn--bcher-kva.example:" + port + "/hop/1 Fenlow/1.0 (user-requested reading)");
    EXPECT_EQ(failure("http://bücher.example:" + port + "/hop/0", {"http://xn--bcher-kva.example:" + port}),
              "Este sitio está excluido de las fuentes de IA.");
}

// None of the three entries equals the page's origin: one lacks the port, one has capitals and one
// ends in a slash. The page is therefore read.
TEST_F(ResearchPageFetch, ComparesBlockedOriginsAsWritten) {
    const std::string port = std::to_string(serverPort());
    EXPECT_EQ(
        failure(base() + "/hop/0", {"http://pages.example.com", "http://PAGES.example.com:" + port, base() + "/"}), "");
}

TEST_F(ResearchPageFetch, FailsOnEveryFinalStatusOutsideTwoHundreds) {
    // The 302 is a redirect without a Location, while 300 and 304 are not followed as redirects at
    // all.
    for (int status : {302, 304, 300, 404, 500}) {
        EXPECT_EQ(failure(base() + "/status/" + std::to_string(status)),
                  "La web no ha permitido leer el contenido (HTTP " + std::to_string(status) +
                      "). Abre la fuente en una pestaña si requiere sesión.")
            << status;
    }
    // A 204 has no body but still counts as success.
    EXPECT_EQ(failure(base() + "/status/204"), "");
}

}  // namespace
