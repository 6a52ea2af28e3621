#pragma once

// A fake model provider on 127.0.0.1 that speaks the three APIs the sidecar
// calls, at one base address:
//   GET  /v1/models                     OpenAI (Authorization) or Anthropic (x-api-key) listing
//   POST /v1/responses                  OpenAI Responses answer, or its event stream when the body asks
//   POST /v1/messages                   Anthropic Messages answer, or its event stream
//   GET  /v1beta/models                 Gemini listing
//   POST /v1beta/models/NAME:generateContent, :streamGenerateContent?alt=sse
// Every request is recorded. Answers are made from the configured answer
// pieces; a fixed answer replaces them for malformed or failing answers.

#include "test_http_server.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct RecordedRequest {
    std::string method;
    std::string path;  // with its query
    std::string body;
    httplib::Headers headers;
    std::chrono::steady_clock::time_point arrived;

    std::optional<std::string> header(const std::string& name) const;
};

struct FixedAnswer {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
};

class FakeProvider {
public:
    FakeProvider();

    // The base address to put into sidecar-settings.json for every provider.
    std::string baseURL() const { return server_.url(""); }

    // Model identifiers of the listings: OpenAI and Anthropic list them as
    // `id`, Gemini as `name` ("models/" + identifier).
    void setModels(std::vector<std::string> identifiers);
    // The pieces of every answer: one text event each when streamed, joined
    // when not.
    void setAnswerPieces(std::vector<std::string> pieces);
    // Streamed answers write this many events per write and pause between writes.
    void setStreamPacing(std::size_t eventsPerWrite, std::chrono::microseconds pause);
    // Every answer waits this long before it starts.
    void setAnswerDelay(std::chrono::milliseconds delay);
    // Every request gets this answer instead (status, type, body verbatim).
    void answerEverythingWith(FixedAnswer answer);

    std::vector<RecordedRequest> requests() const;
    // When the last byte of the last streamed answer was handed to the socket.
    std::chrono::steady_clock::time_point lastStreamByte() const;
    std::chrono::steady_clock::time_point firstStreamByte() const;

    static std::string openaiStream(const std::vector<std::string>& pieces);
    static std::string anthropicStream(const std::vector<std::string>& pieces);
    static std::string geminiStream(const std::vector<std::string>& pieces);

private:
    void handle(const httplib::Request& request, httplib::Response& response);
    void answerListing(const httplib::Request& request, httplib::Response& response);
    void answerQuestion(const std::string& api, bool streamed, httplib::Response& response);
    void stream(const std::vector<std::string>& events, httplib::Response& response);

    mutable std::mutex mutex_;
    std::vector<RecordedRequest> requests_;
    std::vector<std::string> models_{"model-b", "model-a"};
    std::vector<std::string> pieces_{"Hola", ", ", "mundo"};
    std::size_t eventsPerWrite_ = 1;
    std::chrono::microseconds pause_{0};
    std::chrono::milliseconds delay_{0};
    std::optional<FixedAnswer> fixed_;
    std::chrono::steady_clock::time_point firstStreamByte_;
    std::chrono::steady_clock::time_point lastStreamByte_;
    TestHTTPServer server_;
};
