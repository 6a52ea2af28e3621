/*
 * Checks the route choice on a table of request texts, then sends research requests down the real
 * path: replyForBody hands the request body and its stream flag to dispatchRequest, which fetches
 * from a local test server through network_. DeltaCollector gathers the events written on the way,
 * so a test sees both the reply and the stream. The fixture starts the server before it builds the
 * network, because the host table needs the server's port.
 */
#include "actions/request_dispatch.h"

#include "delta_collector.h"
#include "host/message_channel.h"
#include "research_test_network.h"
#include "test_http_server.h"

#include <gtest/gtest.h>

TEST(RequestDispatch, RoutesByActionThenProvider) {
    using R = RequestRoute;
    // The rows pin precedence and exact matching. webRead with provider openai stays research, so
    // the action is tested before the provider; SyncExchange misses the sync prefix by its capital
    // S and falls to the OpenAI route; the provider OpenAI is not openai; and an action of 7
    // counts as no known action instead of failing.
    const std::vector<std::pair<const char*, R>> cases = {
        {R"({"action":"webRead","provider":"openai"})", R::research},
        {R"({"action":"webSearch"})", R::research},
        {R"({"action":"documentRead"})", R::research},
        {R"({"action":"sync"})", R::sync},
        {R"({"action":"syncExchange","provider":"openai"})", R::sync},
        {R"({"action":"SyncExchange","provider":"openai"})", R::providerUnderSessionLock},
        {R"({"action":"chatgptLogin","provider":"openai"})", R::provider},
        {R"({"action":"models","provider":"openai"})", R::providerUnderSessionLock},
        {R"({"provider":"openai"})", R::providerUnderSessionLock},
        {R"({"action":7,"provider":"anthropic"})", R::provider},
        {R"({"action":"models","provider":"OpenAI"})", R::provider},
        {R"({})", R::provider},
    };
    for (const auto& [text, route] : cases) EXPECT_EQ(routeForRequest(Json::parse(text)), route) << text;
}

namespace {

// Research pages served on 127.0.0.1 to a host table of public addresses; the
// request goes through the message channel, which sets the stream flag.
class ResearchScan : public ::testing::Test {
protected:
    void SetUp() override {
        server_.server().Get("/events", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(kEvents, "text/plain");
        });
        server_.server().Get("/hop", [](const httplib::Request&, httplib::Response& response) {
            response.status = 302;
            // Relative, so the second request goes to the same host and port, the only host in the
            // table.
            response.set_header("Location", "/page");
            response.set_content(kEvents, "text/plain");
        });
        server_.server().Get("/page", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("<html><title>Normal</title><body><p>" + std::string(80, 'x') + "</p></body></html>",
                                 "text/html");
        });
        server_.start();
        network_ = testResearchNetwork({{"site.example.com", {"93.184.216.34"}}}, server_.port());
    }

    // The reply's error (empty when none) and the DeltaEvent texts written before it.
    std::pair<std::string, std::vector<std::string>> webRead(const std::string& path, bool streamEvents) {
        DeltaCollector deltas;
        const Json request{{"action", "webRead"},
                           {"url", "http://site.example.com:" + std::to_string(server_.port()) + path},
                           {"streamEvents", streamEvents}};
        const Json reply = replyForBody(serializeJson(request), [&](const Json& body, bool stream) {
            return dispatchRequest(body, stream, network_);
        });
        return {stringValue(reply, "error").value_or(""), deltas.finish()};
    }

    // Two equal texts in a row: a scan that dropped repeats would give hola instead of holahola.
    static constexpr const char* kEvents =
        "data: {\"type\":\"response.output_text.delta\",\"delta\":\"hola\"}\n\n"
        "data: {\"type\":\"response.output_text.delta\",\"delta\":\"hola\"}\n\n";
    TestHTTPServer server_;
    ResearchNetwork network_;
};

TEST_F(ResearchScan, PagesOfARequestWithStreamEventsAreScannedLikeProviderAnswers) {
    const struct {
        const char* path;
        bool streamEvents;
        std::vector<std::string> deltas;
    } cases[] = {
        {"/events", true, {"hola", "hola"}},
        {"/events", false, {}},
        {"/hop", true, {}},  // the redirect's body is not scanned
        {"/page", true, {}},
    };
    for (const auto& c : cases) {
        const auto [error, deltas] = webRead(c.path, c.streamEvents);
        // Without this check a failed request would also write no deltas and so pass the three
        // rows that expect none.
        EXPECT_EQ(error, "") << c.path;
        // The second text arrives within 80 ms of the first and goes out with the last flush.
        std::string joined;
        for (const std::string& delta : deltas) joined += delta;
        std::string expected;
        for (const std::string& delta : c.deltas) expected += delta;
        EXPECT_EQ(joined, expected) << c.path << " streamEvents " << c.streamEvents;
        // Joined text cannot tell no event from an event with empty text, so the number of events
        // is compared with zero as well.
        EXPECT_EQ(deltas.empty(), c.deltas.empty()) << c.path;
    }
}

}  // namespace
