// The plain fetch against HTTP servers on 127.0.0.1.

#include "host/fetch.h"

#include "host/host_error.h"
#include "test_http_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const std::string kConnectionSentence = "No se ha podido conectar con el proveedor. Comprueba tu conexión.";
const std::string kTimeoutSentence = "El proveedor ha tardado demasiado. Inténtalo de nuevo.";

// The timeout here belongs to the request itself and is separate from the wait passed to fetch;
// the two end in different sentences.
sidecar_platform::URLRequest get(const std::string& url, double timeout = 10) {
    sidecar_platform::URLRequest request;
    request.url = url;
    request.timeoutInterval = timeout;
    return request;
}

// The message of the HostError that fetch throws, or "no error" when it returns, so that an
// unexpected success shows up as a mismatch.
std::string failure(const sidecar_platform::URLRequest& request, double wait) {
    try {
        fetch(request, wait);
    } catch (const HostError& error) {
        return error.message();
    }
    return "no error";
}

}  // namespace

TEST(Fetch, ReturnsEveryStatusAndNeverFollowsRedirects) {
    TestHTTPServer http;
    // Atomic because the handler counts on a server thread while the test reads on its own.
    std::atomic<int> targetHits{0};
    http.server().Get("/empty", [](const auto&, auto& res) { res.status = 204; });
    http.server().Get("/moved", [](const auto&, auto& res) {
        res.status = 302;
        res.set_header("Location", "/target");
        res.set_content("see elsewhere", "text/plain");
    });
    http.server().Get("/target", [&](const auto&, auto& res) {
        ++targetHits;
        res.set_content("target", "text/plain");
    });
    http.server().Get("/missing", [](const auto&, auto& res) {
        res.status = 404;
        res.set_content("{\"error\":1}", "application/json");
    });
    http.start();

    FetchResult empty = fetch(get(http.url("/empty")), 10);
    EXPECT_EQ(empty.response.statusCode, 204);
    // A reply without a body is a success with empty data, not a failure: the delegate hands over
    // its buffer even when no chunk has arrived.
    EXPECT_EQ(empty.data, "");

    FetchResult moved = fetch(get(http.url("/moved")), 10);
    EXPECT_EQ(moved.response.statusCode, 302);
    // The header was sent as "Location"; the lower-case lookup shows that the case of the name
    // does not matter.
    EXPECT_EQ(moved.response.value("location"), "/target");
    EXPECT_EQ(moved.data, "see elsewhere");
    EXPECT_EQ(targetHits, 0);

    FetchResult missing = fetch(get(http.url("/missing")), 10);
    EXPECT_EQ(missing.response.statusCode, 404);
    EXPECT_EQ(missing.data, "{\"error\":1}");
}

TEST(Fetch, SendsMethodHeadersAndBody) {
    TestHTTPServer http;
    // Filled by the handler on a server thread and read only after fetch has returned, when the
    // handler has already run.
    std::string seenBody, seenType, seenAuth;
    http.server().Post("/echo", [&](const httplib::Request& req, httplib::Response& res) {
        seenBody = req.body;
        seenType = req.get_header_value("Content-Type");
        seenAuth = req.get_header_value("Authorization");
        res.set_content("ok", "text/plain");
    });
    http.start();
    sidecar_platform::URLRequest request = get(http.url("/echo"));
    request.httpMethod = "POST";
    request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer k"}};
    request.httpBody = "{\"a\":1}";
    EXPECT_EQ(fetch(request, 10).data, "ok");
    EXPECT_EQ(seenBody, "{\"a\":1}");
    EXPECT_EQ(seenType, "application/json");
    EXPECT_EQ(seenAuth, "Bearer k");
}

TEST(Fetch, BodiesOfEightMillionBytesOrMoreFail) {
    TestHTTPServer http;
    // The number in the path is the size of the body, so each request picks its side of the cap.
    http.server().Get(R"(/bytes/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(std::string(std::stoul(req.matches[1]), 'x'), "application/octet-stream");
    });
    http.start();
    // One byte below the cap passes whole. At 8,000,000 the delegate's "less than" check turns
    // false and ends the transfer, and fetch refuses a body of that size in any case, with the
    // connection sentence.
    EXPECT_EQ(fetch(get(http.url("/bytes/7999999")), 30).data.size(), 7'999'999u);
    EXPECT_EQ(failure(get(http.url("/bytes/8000000")), 30), kConnectionSentence);
}

TEST(Fetch, NoCookieIsReplayed) {
    TestHTTPServer http;
    // Starts as a text no request sends, so the final comparison with "" also proves that the
    // /check handler ran.
    std::string secondCookie = "unset";
    http.server().Get("/set", [](const auto&, auto& res) {
        res.set_header("Set-Cookie", "session=abc; Path=/");
        res.set_content("set", "text/plain");
    });
    http.server().Get("/check", [&](const httplib::Request& req, auto& res) {
        secondCookie = req.get_header_value("Cookie");
        res.set_content("checked", "text/plain");
    });
    http.start();
    fetch(get(http.url("/set")), 10);
    fetch(get(http.url("/check")), 10);
    EXPECT_EQ(secondCookie, "");
}

TEST(Fetch, SilentServerEndsWithTheRequestTimeoutAsAConnectionFailure) {
    // Accepts connections and never answers.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, which lets the system choose a free one; getsockname reads the choice
    // back after bind.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Listening is enough for a client to connect: the system completes the handshake from the
    // backlog although accept is never called.
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";

    // The request's 0.5 seconds run out long before the wait of 10. That timeout reaches fetch as
    // a transport error in the box, hence the connection sentence and not the timeout one.
    EXPECT_EQ(failure(get(url, 0.5), 10), kConnectionSentence);
    close(listener);
}

TEST(Fetch, TricklingPastTheWaitIsATimeout) {
    TestHTTPServer http;
    http.server().Get("/trickle", [&](const auto&, httplib::Response& res) {
        // Not a text type, so the test server does not compress (and hold back) the trickle.
        res.set_chunked_content_provider("application/octet-stream", [&](size_t, httplib::DataSink& sink) {
            // Returning false ends the otherwise endless body once the server is stopping, so the
            // handler does not hold up its shutdown.
            if (!http.sleepUnlessStopping(std::chrono::milliseconds(50))) return false;
            return sink.write("x", 1);
        });
    });
    http.start();
    auto started = std::chrono::steady_clock::now();
    // A byte about every 50 ms keeps the request's 1.0 second timeout from firing, since it
    // measures silence and not total time. Only the wait of 1.5 seconds ends this fetch, by
    // cancelling the task.
    EXPECT_EQ(failure(get(http.url("/trickle"), 1.0), 1.5), kTimeoutSentence);
    // The body never finishes by itself, so this bound shows that giving up does not block on the
    // rest of the transfer.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST(Fetch, RefusedConnectionIsAConnectionFailure) {
    // The port outlives the server: leaving the inner block destroys the server, so a port that
    // was just valid now has no listener and the connection is refused.
    int port;
    {
        TestHTTPServer http;
        http.start();
        port = http.port();
    }
    EXPECT_EQ(failure(get("http://127.0.0.1:" + std::to_string(port) + "/"), 10), kConnectionSentence);
}
