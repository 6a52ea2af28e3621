// The streaming fetch with the DeltaEvents of provider answers, against HTTP
// servers on 127.0.0.1.

#include "providers/delta_events.h"

#include "delta_collector.h"
#include "host/host_error.h"
#include "host/host_state.h"
#include "host/message_channel.h"
#include "host_error_sentence.h"
#include "providers/provider_event.h"
#include "test_http_server.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

// Fetches with a writer that has no rebuilder: the text goes out as DeltaEvents only, and the
// result carries the response but no body. The writer lives on this stack, so fetchStreaming must
// be done with it when it returns or throws.
FetchResult fetchWithDeltas(const sidecar_platform::URLRequest& request, double wait = 95.0) {
    DeltaEventWriter writer;
    return fetchStreaming(request, wait, &writer);
}

sidecar_platform::URLRequest get(const std::string& url) {
    sidecar_platform::URLRequest request;
    request.url = url;
    request.timeoutInterval = 10;
    return request;
}

// One Anthropic text event. The first line feed completes the data line, which is when the writer
// reads it; the second makes the empty line that ends the event and adds no text.
std::string anthropicEvent(const std::string& text) {
    return "data: " +
           Json{{"type", "content_block_delta"}, {"delta", {{"type", "text_delta"}, {"text", text}}}}.dump() + "\n\n";
}

// The sentence of the HostError the fetch throws. A fetch that succeeds gives "no error", so the
// comparison in the test fails with a readable value.
std::string failure(const sidecar_platform::URLRequest& request, double wait) {
    try {
        fetchWithDeltas(request, wait);
    } catch (const HostError& error) {
        return error.message();
    }
    return "no error";
}

// Each test adds its routes first and then starts the server, whose address is known only from
// then on through http.url.
class StreamingFetch : public ::testing::Test {
protected:
    // Serves body at path in one piece with the given status.
    void serve(const std::string& path, std::string body, int status = 200) {
        // body and status are captured by value because the handler runs after serve has returned.
        http.server().Get(path, [body, status](const auto&, httplib::Response& res) {
            res.status = status;
            res.set_content(body, "text/event-stream");
        });
    }

    TestHTTPServer http;
};

}  // namespace

TEST_F(StreamingFetch, FirstTextGoesOutAtOnceAndLaterTextWaitsForTheInterval) {
    DeltaCollector deltas;
    http.server().Get("/stream", [&](const auto&, httplib::Response& res) {
        // httplib calls this provider again until done() is called. step lives in the mutable
        // closure, so the first call sends "a" and "b" and the second sends "c" and "d".
        res.set_chunked_content_provider("text/event-stream", [&, step = 0](size_t, httplib::DataSink& sink) mutable {
            if (step++ == 0) {
                // "a" goes out at once because the writer has no earlier emission to measure from.
                // "b" arrives in the same write, less than 80 ms after that emission, and stays in
                // the writer's buffer.
                std::string both = anthropicEvent("a") + anthropicEvent("b");
                return sink.write(both.data(), both.size());
            }
            // The first DeltaEvent must be out before the stream goes on.
            EXPECT_TRUE(deltas.waitFor(1, std::chrono::seconds(5)));
            // 150 ms is well past the 80 ms interval, so "c" flushes the buffer as "bc". The
            // arrival time of "d" is then not later than that flush, and it waits for ended().
            http.sleepUnlessStopping(std::chrono::milliseconds(150));
            std::string last = anthropicEvent("c") + anthropicEvent("d");
            sink.write(last.data(), last.size());
            sink.done();
            return true;
        });
    });
    http.start();
    FetchResult result = fetchWithDeltas(get(http.url("/stream")));
    EXPECT_EQ(result.response.statusCode, 200);
    // "b" waited for "c", which came more than 80 ms later; "d" came at once
    // after that flush and went out with the completion.
    EXPECT_EQ(deltas.finish(), (std::vector<std::string>{"a", "bc", "d"}));
}

TEST_F(StreamingFetch, CutsLinesOnLineFeedsOnly) {
    DeltaCollector deltas;
    // The sample mixes line forms. The CR before a line feed stays in the payload, where JSON
    // reads it as white space; "data:" needs no space after it; "DATA:" does not match because the
    // field name is compared by case; "[DONE]" is not JSON and gives no text.
    std::string openai =
        "event: response.output_text.delta\r\n"
        "data: {\"type\":\"response.output_text.delta\",\"delta\":\"uno\"}\r\n\r\n"
        ": a comment\n"
        "data: [DONE]\n"
        "data:{\"type\":\"response.output_text.delta\",\"delta\":\" dos\"}\n"
        "DATA: {\"type\":\"response.output_text.delta\",\"delta\":\"no\"}\n"
        "data: {\"type\":\"response.output_text.delta\",\"delta\":\"last\"}";
    serve("/openai", openai);
    http.start();
    EXPECT_EQ(fetchWithDeltas(get(http.url("/openai"))).response.statusCode, 200);
    // All text arrived in one chunk: the first event at once, the rest with the completion;
    // the unterminated last line gives nothing.
    const std::vector<std::string> texts = deltas.finish();
    // The pieces are joined so that the check does not depend on how the text after the first
    // event is divided among frames.
    std::string joined;
    for (const auto& text : texts) joined += text;
    EXPECT_EQ(joined, "uno dos");
    EXPECT_EQ(texts.front(), "uno");
}

TEST_F(StreamingFetch, WritesNoDeltaForOtherStatusesOrWithEventsOff) {
    DeltaCollector deltas;
    serve("/bad", anthropicEvent("error text"), 400);
    serve("/ok", anthropicEvent("hidden"));
    serve("/page", "<html>\n<body>data: hello</body>\n</html>\n");
    http.start();
    // With status 400 and no rebuilder the writer returns before it cuts any line. The page has
    // status 200, but none of its lines starts with "data:", since the one that contains it begins
    // with a tag.
    EXPECT_EQ(fetchWithDeltas(get(http.url("/bad"))).response.statusCode, 400);
    EXPECT_EQ(fetchWithDeltas(get(http.url("/page"))).response.statusCode, 200);
    // Without "streamEvents" no writer is made: the body is only collected.
    const FetchResult collected = fetchStreaming(get(http.url("/ok")));
    EXPECT_EQ(collected.data, anthropicEvent("hidden"));
    EXPECT_TRUE(deltas.finish().empty());
}

// Without a sink (a research page) the body is returned; a sink has it instead.
TEST_F(StreamingFetch, BodiesAboveEightMillionBytesAreInterrupted) {
    // The number in the path is the length of the body, so /bytes/8000001 answers with 8,000,001
    // bytes.
    http.server().Get(R"(/bytes/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(std::string(std::stoul(req.matches[1]), 'x'), "application/octet-stream");
    });
    http.start();
    // 8,000,000 bytes are still accepted and one more is refused. Both sides of the limit are
    // tried without a sink and with one, as the limit holds even when the body is not returned.
    const FetchResult whole = fetchStreaming(get(http.url("/bytes/8000000")), 30);
    EXPECT_EQ(whole.data, std::string(8'000'000, 'x'));
    EXPECT_TRUE(fetchWithDeltas(get(http.url("/bytes/8000000"))).data.empty());
    EXPECT_EQ(hostErrorSentence([&] { fetchStreaming(get(http.url("/bytes/8000001")), 30); }),
              "La respuesta se ha interrumpido.");
    EXPECT_EQ(failure(get(http.url("/bytes/8000001")), 30), "La respuesta se ha interrumpido.");
}

TEST_F(StreamingFetch, TransportFailuresAreInterruptions) {
    // The port is taken from a server that lives only for the inner block, so the request goes to
    // a port where that server no longer answers.
    int port;
    {
        TestHTTPServer gone;
        gone.start();
        port = gone.port();
    }
    EXPECT_EQ(failure(get("http://127.0.0.1:" + std::to_string(port) + "/"), 10), "La respuesta se ha interrumpido.");
}

TEST_F(StreamingFetch, NoDeltaFollowsATimeout) {
    DeltaCollector deltas;
    http.server().Get("/endless", [&](const auto&, httplib::Response& res) {
        res.set_chunked_content_provider("text/event-stream", [&](size_t, httplib::DataSink& sink) {
            // Sends an event every 100 ms without ever calling done(). The sleep reports when the
            // server is stopping, and returning false then ends the response so that the test can
            // finish.
            if (!http.sleepUnlessStopping(std::chrono::milliseconds(100))) return false;
            std::string event = anthropicEvent("more");
            return sink.write(event.data(), event.size());
        });
    });
    http.start();
    // The wait of 1 second covers the whole answer: events that keep arriving every 100 ms do not
    // extend it.
    EXPECT_EQ(failure(get(http.url("/endless")), 1.0), "El proveedor ha tardado demasiado.");
    // Stands where the reply would: nothing of the stream may come after it.
    writeMessage(Json{{"event", "delta"}, {"text", "reply"}});
    // Leaves time for about four more events of the endless stream, so that a delta written after
    // the timeout would show up behind "reply".
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const std::vector<std::string> texts = deltas.finish();
    // How many deltas came before the timeout depends on timing, so only a minimum is required:
    // one delta and the reply. The assertion stops the test here because front() and back() need a
    // non-empty vector.
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts.front(), "more");
    EXPECT_EQ(texts.back(), "reply");
}

// The table keeps no text (nullopt) apart from empty text: candidates without usable parts give
// "", while a candidates list that contains a non-object gives none. Parts marked as thought are
// left out, so "a", "b" (thought) and "c" read as "ac".
TEST(ProviderEventText, TakesTheTextOfProviderTextEvents) {
    const std::vector<std::pair<const char*, std::optional<std::string>>> cases = {
        {R"({"type":"response.output_text.delta","delta":"hola"})", "hola"},
        {R"({"type":"response.output_text.delta","delta":5,"candidates":[]})", std::nullopt},
        {R"({"type":"response.completed"})", std::nullopt},
        {R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"t"}})", "t"},
        {R"({"type":"content_block_delta","delta":{"type":"input_json_delta","partial_json":"{"}})", std::nullopt},
        {R"({"type":"content_block_delta","delta":{"type":"text_delta","text":1}})", std::nullopt},
        {R"({"candidates":[{"content":{"parts":[{"text":"a"},{"text":"b","thought":true},{"text":"c"}]}}]})", "ac"},
        {R"({"candidates":[{"content":{"parts":[{"text":"x"}]}},{"content":{"parts":[{"text":"y"}]}}]})", "xy"},
        {R"({"candidates":[{"content":{"parts":[{"text":"x"},7]}}]})", ""},
        {R"({"candidates":[{"finishReason":"STOP"}]})", ""},
        {R"({"candidates":[{"content":{}}, 3]})", std::nullopt},
        {R"({"candidates":{}})", std::nullopt},
        {R"({"text":"plain"})", std::nullopt},
    };
    // One reader serves all cases, as it serves all lines of a stream in EventLines, so a text
    // left over from one reading would show in the next.
    ProviderEventReader reader;
    for (const auto& [text, expected] : cases) EXPECT_EQ(reader.read(text).event.text, expected) << text;
}
