// The URL session's transport options: connect-to overrides and an extra
// certificate authority, against servers on 127.0.0.1.

#include "platform/url_session.h"

#include "test_certificates.h"
#include "test_http_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <semaphore>

namespace {

// A status of 0 means that no response head arrived, so a failure during connecting can be told
// apart from one that follows an answer.
struct Outcome {
    long status = 0;
    std::string body;
    std::optional<sidecar_platform::URLError> error;
};

// The callbacks run on the session's thread and write outcome without a lock. The semaphore does
// the hand-over: a test reads outcome only after it has acquired done.
class Collector final : public sidecar_platform::URLSessionDelegate {
public:
    void didReceiveResponse(const sidecar_platform::HTTPURLResponse& response) override {
        outcome.status = response.statusCode;
    }
    // A body may come in several chunks, so they are appended; returning true lets the transfer go
    // on.
    bool didReceiveData(std::string_view chunk) override {
        outcome.body.append(chunk);
        return true;
    }
    void didComplete(const std::optional<sidecar_platform::URLError>& error) override {
        outcome.error = error;
        // Released last, once the error is stored, because the waiting test may read outcome as
        // soon as this happens.
        done.release();
    }
    Outcome outcome;
    std::binary_semaphore done{0};
};

// Runs one transfer to its end and returns a copy of what the delegate saw. The 20-second wait
// exceeds the 10-second idle time-out, so a stalled transfer ends with its own error before the
// wait gives up.
Outcome load(const std::string& url, const sidecar_platform::URLSessionConfiguration& configuration,
             std::vector<std::string> pinnedAddresses = {}) {
    auto collector = std::make_shared<Collector>();
    sidecar_platform::URLRequest request;
    request.url = url;
    request.pinnedAddresses = std::move(pinnedAddresses);
    request.timeoutInterval = 10;
    sidecar_platform::URLSessionDataTask task(configuration, request, collector);
    task.resume();
    EXPECT_TRUE(collector->done.try_acquire_for(std::chrono::seconds(20)));
    return collector->outcome;
}

}  // namespace

TEST(URLSession, ConnectToSendsANameToTheGivenAddress) {
    TestHTTPServer http;
    std::string host;
    http.server().Get("/hello", [&](const httplib::Request& req, httplib::Response& res) {
        host = req.get_header_value("Host");
        res.set_content("hello", "text/plain");
    });
    http.start();
    sidecar_platform::URLSessionConfiguration configuration;
    // The entry matches the URL's host and its implied port 80, and replaces only where the
    // connection goes. The request still names fenlow.test, as the Host header seen by the handler
    // shows.
    configuration.connectTo = {"fenlow.test:80:127.0.0.1:" + std::to_string(http.port())};
    Outcome routed = load("http://fenlow.test/hello", configuration);
    EXPECT_FALSE(routed.error);
    EXPECT_EQ(routed.body, "hello");
    EXPECT_EQ(host, "fenlow.test");

    // Without the override the name must be looked up, and .test is a reserved domain that has no
    // public addresses. The failed lookup counts as cannotConnect.
    Outcome unrouted = load("http://fenlow.test/hello", {});
    ASSERT_TRUE(unrouted.error);
    EXPECT_EQ(unrouted.error->code, sidecar_platform::URLError::Code::cannotConnect);
}

TEST(URLSession, PinnedAddressesTakeThePlaceOfTheNameLookup) {
    TestHTTPServer http;
    http.server().Get("/hello", [](const auto&, httplib::Response& res) { res.set_content("pinned", "text/plain"); });
    http.start();
    // A pin replaces the address but not the port, so the URL has to carry the server's own port.
    const std::string url = "http://pinned.test:" + std::to_string(http.port()) + "/hello";
    Outcome pinned = load(url, {}, {"127.0.0.1"});
    EXPECT_FALSE(pinned.error);
    EXPECT_EQ(pinned.body, "pinned");
    // The server listens on 127.0.0.1 only: pinned elsewhere, nothing answers.
    EXPECT_TRUE(load(url, {}, {"127.0.0.2"}).error);
    EXPECT_TRUE(load(url, {}).error);
}

TEST(URLSession, TrustsTheExtraAuthorityOnlyWhenGiven) {
    TestCertificates certificates("fenlow.test");
    TestHTTPServer https(certificates.path("server.pem"), certificates.path("server.key"));
    https.server().Get("/", [](const auto&, httplib::Response& res) { res.set_content("secure", "text/plain"); });
    https.start();
    sidecar_platform::URLSessionConfiguration configuration;
    configuration.connectTo = {"fenlow.test:443:127.0.0.1:" + std::to_string(https.port())};

    Outcome untrusted = load("https://fenlow.test/", configuration);
    EXPECT_TRUE(untrusted.error);
    // Status 0 shows that the transfer failed before any response head was delivered.
    EXPECT_EQ(untrusted.status, 0);

    // Only the bundle changes between the two loads, so the different result comes from it alone.
    configuration.extraCABundle = certificates.path("ca.pem");
    Outcome trusted = load("https://fenlow.test/", configuration);
    EXPECT_FALSE(trusted.error);
    EXPECT_EQ(trusted.body, "secure");
}

TEST(URLSession, NeverSendsAHeaderThatHoldsALineBreak) {
    TestHTTPServer http;
    // Atomic because the handler counts on a server thread while the test reads the count on its
    // own.
    std::atomic<int> requests{0};
    http.server().Get("/", [&](const auto&, httplib::Response& res) {
        ++requests;
        res.set_content("ok", "text/plain");
    });
    http.start();
    for (const auto& header :
         std::vector<sidecar_platform::HTTPHeaders::value_type>{{"Authorization", "Bearer a\r\nX-Injected: 1"},
                                                                {"Authorization", "Bearer a\nb"},
                                                                {"Authorization", std::string("Bearer a\0b", 10)},
                                                                {"X-Name\r\nX-Injected", "1"},
                                                                {"X-Name: X-Injected", "1"}}) {
        auto collector = std::make_shared<Collector>();
        sidecar_platform::URLRequest request;
        request.url = http.url("/");
        request.headers = {header};
        sidecar_platform::URLSessionDataTask task({}, request, collector);
        task.resume();
        ASSERT_TRUE(collector->done.try_acquire_for(std::chrono::seconds(10)));
        EXPECT_TRUE(collector->outcome.error) << header.first;
    }
    EXPECT_EQ(requests, 0);
    // A plain request to the same server raises the count to 1, which proves that the 0 above was
    // not due to a server that never answers.
    EXPECT_FALSE(load(http.url("/"), {}).error);
    EXPECT_EQ(requests, 1);
}

TEST(URLSession, OnlyHTTPAndHTTPSAreLoaded) {
    Outcome file = load("file:///etc/hostname", {});
    EXPECT_TRUE(file.error);
    EXPECT_EQ(file.body, "");
}
