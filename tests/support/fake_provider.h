#pragma once

// A fake model provider on 127.0.0.1 that speaks the three APIs the sidecar
// calls, at one base address:
//   GET  /v1/models                     OpenAI (Authorization) or Anthropic (x-api-key) listing
//   POST /v1/responses                  OpenAI Responses answer, or its event stream when the body asks
//   POST /v1/messages                   Anthropic Messages answer, or its event stream
//   GET  /v1beta/models                 Gemini listing
//   POST /v1beta/models/NAME:generateContent, :streamGenerateContent?alt=sse
// Every request is recorded when it arrives. A request without the API's
// expected credential is answered 401 with that API's error body. Answers are
// made from the configured answer pieces; a fixed answer replaces them for
// malformed or failing answers. A gate, open unless a test closes it, holds
// answers back so that tests can order what happens without timing it.

#include "test_http_server.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

struct RecordedRequest {
    std::string method;
    std::string path;  // with its query
    std::string body;
    httplib::Headers headers;

    std::optional<std::string> header(const std::string& name) const;
};

// One step at the provider: a request arrived, or its answer passed the gate.
struct FakeProviderEvent {
    enum Kind { arrived, released };
    Kind kind;
    std::size_t request;  // index into requests()

    bool operator==(const FakeProviderEvent&) const = default;
};
std::ostream& operator<<(std::ostream& out, const FakeProviderEvent& event);

struct FixedAnswer {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
};

// The three APIs the fake speaks.
enum class ProviderAPI { openai, anthropic, gemini };

// The credential each API takes: "Authorization: Bearer <openai>",
// "x-api-key: <anthropic>", "x-goog-api-key: <gemini>". The defaults are the
// keys the tests connect with.
struct ProviderKeys {
    std::string openai = "sk-openai-0123456789";
    std::string anthropic = "sk-ant-0123456789";
    std::string gemini = "AIza0123456789";
};

class FakeProvider {
public:
    FakeProvider();
    // Opens the gate, so that no held answer keeps the server from stopping.
    ~FakeProvider();
    FakeProvider(const FakeProvider&) = delete;
    FakeProvider& operator=(const FakeProvider&) = delete;

    // The base address to put into sidecar-settings.json for every provider.
    std::string baseURL() const { return server_.url(""); }

    void expectKeys(ProviderKeys keys);
    // Model identifiers of the listings: OpenAI and Anthropic list them as
    // `id`, Gemini as `name` ("models/" + identifier).
    void setModels(std::vector<std::string> identifiers);
    // The pieces of every answer: one text event each when streamed, joined
    // when not.
    void setAnswerPieces(std::vector<std::string> pieces);
    // Streamed answers write this many events per write and pause between writes.
    void setStreamPacing(std::size_t eventsPerWrite, std::chrono::microseconds pause);
    // Every request with the right credential gets this answer instead
    // (status, type, body verbatim).
    void answerEverythingWith(FixedAnswer answer);

    // While the gate is closed, an answer waits at it before its first byte,
    // and a streamed answer also before each text piece after its first (so a
    // test can let the pieces out one by one).
    void closeGate();
    void openGate();
    // Lets one answer or piece through the closed gate: the one waiting, or
    // the next to come.
    void letOneThrough();

    std::vector<RecordedRequest> requests() const;
    std::vector<FakeProviderEvent> events() const;
    // Waits until count requests have arrived; false after ten seconds, a
    // guard against a test hanging rather than a measure of speed.
    bool waitForRequests(std::size_t count) const;
    // When the last byte of the last streamed answer was handed to the socket.
    std::chrono::steady_clock::time_point lastStreamByte() const;
    std::chrono::steady_clock::time_point firstStreamByte() const;

    static std::string openaiStream(const std::vector<std::string>& pieces);
    static std::string anthropicStream(const std::vector<std::string>& pieces);
    static std::string geminiStream(const std::vector<std::string>& pieces);

private:
    void handle(const httplib::Request& request, httplib::Response& response);
    bool carriesExpectedKey(ProviderAPI api, const httplib::Request& request) const;
    void answerListing(ProviderAPI api, httplib::Response& response);
    void answerQuestion(ProviderAPI api, bool streamed, httplib::Response& response);
    void stream(ProviderAPI api, const std::vector<std::string>& pieces, httplib::Response& response);
    bool gateIsOpen() const;
    // Blocks while the gate is closed and nothing has been let through.
    void passGate();

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<RecordedRequest> requests_;
    std::vector<FakeProviderEvent> events_;
    ProviderKeys keys_;
    std::vector<std::string> models_{"model-b", "model-a"};
    std::vector<std::string> pieces_{"Hola", ", ", "mundo"};
    std::size_t eventsPerWrite_ = 1;
    std::chrono::microseconds pause_{0};
    std::optional<FixedAnswer> fixed_;
    bool gateOpen_ = true;
    std::size_t letThrough_ = 0;
    std::chrono::steady_clock::time_point firstStreamByte_;
    std::chrono::steady_clock::time_point lastStreamByte_;
    TestHTTPServer server_;
};
