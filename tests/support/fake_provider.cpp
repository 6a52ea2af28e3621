/*
 * Imitates the OpenAI, Anthropic and Gemini HTTP APIs with canned answers, whole or as event
 * streams. Each request is recorded, waits at a gate the test controls, and is then checked for
 * its path and key before a fixed answer, a model listing or the answer pieces go out. The gate
 * also holds single pieces of a stream, so a test can stop an answer halfway. Settings, records
 * and gate share one mutex and one condition variable; handlers copy what they need under the lock
 * and never wait at the gate or write while holding it.
 */
#include "fake_provider.h"

#include <strings.h>

#include <algorithm>
#include <thread>

using Json = nlohmann::json;

namespace {

// The blank line ends a server-sent event. dump() without indentation escapes line breaks inside
// strings, so the JSON stays on the single data line.
std::string dataLine(const Json& event) { return "data: " + event.dump() + "\n\n"; }

std::string joined(const std::vector<std::string>& pieces) {
    std::string text;
    for (const std::string& piece : pieces) text += piece;
    return text;
}

// Serves both as the whole answer and inside response.completed, so the two forms carry the same
// text and usage.
Json openaiAnswer(const std::string& text) {
    return Json{{"id", "resp_1"},
                {"object", "response"},
                {"output", {{{"type", "message"}, {"content", {{{"type", "output_text"}, {"text", text}}}}}}},
                {"usage", {{"input_tokens", 3}, {"output_tokens", 5}}}};
}

// Has no finishReason; the callers add it, with the usage, to the event or answer that ends the
// reply.
Json geminiEvent(const std::string& text) {
    return Json{{"candidates", {{{"content", {{"role", "model"}, {"parts", {{{"text", text}}}}}}}}}};
}

// Gives two events more than there are pieces: "a" and "b" become created, delta "a", delta "b"
// and completed with "ab". stream() counts on exactly one event before the first piece.
std::vector<std::string> openaiEvents(const std::vector<std::string>& pieces) {
    std::vector<std::string> events{dataLine({{"type", "response.created"}})};
    for (const std::string& piece : pieces)
        events.push_back(dataLine({{"type", "response.output_text.delta"}, {"delta", piece}}));
    events.push_back(dataLine({{"type", "response.completed"}, {"response", openaiAnswer(joined(pieces))}}));
    return events;
}

std::vector<std::string> anthropicEvents(const std::vector<std::string>& pieces) {
    // The event line ends in a single newline, so it belongs to the same event as the data line
    // after it. As with OpenAI, one event precedes the pieces.
    std::vector<std::string> events{"event: message_start\n" +
                                    dataLine({{"type", "message_start"}, {"usage", {{"input_tokens", 3}}}})};
    for (const std::string& piece : pieces)
        events.push_back(
            dataLine({{"type", "content_block_delta"}, {"delta", {{"type", "text_delta"}, {"text", piece}}}}));
    events.push_back(dataLine({{"type", "message_delta"}, {"usage", {{"output_tokens", 5}}}}));
    events.push_back(dataLine({{"type", "message_stop"}}));
    return events;
}

std::vector<std::string> geminiEvents(const std::vector<std::string>& pieces) {
    std::vector<std::string> events;
    for (const std::string& piece : pieces) events.push_back(dataLine(geminiEvent(piece)));
    // The closing event has empty text, so the finish reason and usage arrive after the last piece
    // and the joined text is unchanged.
    Json last = geminiEvent("");
    last["candidates"][0]["finishReason"] = "STOP";
    last["usageMetadata"] = {{"promptTokenCount", 3}, {"candidatesTokenCount", 5}};
    events.push_back(dataLine(last));
    return events;
}

// The API a request is for, by its path and, for the listing the OpenAI and
// Anthropic APIs share, by the Anthropic credential header.
std::optional<ProviderAPI> apiOf(const httplib::Request& request) {
    // Matched by prefix because Gemini puts the model and the action into the path, as in
    // "/v1beta/models/NAME:generateContent".
    if (request.path.starts_with("/v1beta/models")) return ProviderAPI::gemini;
    if (request.path == "/v1/responses") return ProviderAPI::openai;
    if (request.path == "/v1/messages") return ProviderAPI::anthropic;
    if (request.path == "/v1/models")
        return request.has_header("x-api-key") ? ProviderAPI::anthropic : ProviderAPI::openai;
    return std::nullopt;
}

// The body each API answers a missing or wrong credential with.
Json refusedKeyBody(ProviderAPI api) {
    switch (api) {
    case ProviderAPI::openai:
        return Json{{"error",
                     {{"message", "Incorrect API key provided."},
                      {"type", "invalid_request_error"},
                      {"param", nullptr},
                      {"code", "invalid_api_key"}}}};
    case ProviderAPI::anthropic:
        return Json{{"type", "error"}, {"error", {{"type", "authentication_error"}, {"message", "invalid x-api-key"}}}};
    case ProviderAPI::gemini:
        return Json{{"error",
                     {{"code", 401},
                      {"message", "API key not valid. Please pass a valid API key."},
                      {"status", "UNAUTHENTICATED"}}}};
    }
    return nullptr;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    // Header names are compared without regard to case, as HTTP requires. The optional keeps an
    // absent header apart from one sent with an empty value.
    for (const auto& [key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    return std::nullopt;
}

std::ostream& operator<<(std::ostream& out, const FakeProviderEvent& event) {
    return out << (event.kind == FakeProviderEvent::arrived ? "arrived " : "released ") << event.request;
}

// Built from the same event lists as the live streams, so for equal pieces the text matches what
// stream() sends, however the writes are cut.
std::string FakeProvider::openaiStream(const std::vector<std::string>& pieces) { return joined(openaiEvents(pieces)); }
std::string FakeProvider::anthropicStream(const std::vector<std::string>& pieces) {
    return joined(anthropicEvents(pieces));
}
std::string FakeProvider::geminiStream(const std::vector<std::string>& pieces) { return joined(geminiEvents(pieces)); }

FakeProvider::FakeProvider() {
    auto handler = [this](const httplib::Request& request, httplib::Response& response) { handle(request, response); };
    server_.server().Get(".*", handler);
    server_.server().Post(".*", handler);
    // Started once the handlers are registered, as requests can arrive from here on.
    server_.start();
}

// A handler still waiting in passGate() would otherwise never return while the server is being
// torn down.
FakeProvider::~FakeProvider() { openGate(); }

void FakeProvider::expectKeys(ProviderKeys keys) {
    std::lock_guard lock(mutex_);
    keys_ = std::move(keys);
}

void FakeProvider::setModels(std::vector<std::string> identifiers) {
    std::lock_guard lock(mutex_);
    models_ = std::move(identifiers);
}

void FakeProvider::setAnswerPieces(std::vector<std::string> pieces) {
    std::lock_guard lock(mutex_);
    pieces_ = std::move(pieces);
}

// A stream reads these once when it begins, so a change affects later answers only.
void FakeProvider::setStreamPacing(std::size_t eventsPerWrite, std::chrono::microseconds pause) {
    std::lock_guard lock(mutex_);
    eventsPerWrite_ = eventsPerWrite;
    pause_ = pause;
}

void FakeProvider::answerEverythingWith(FixedAnswer answer) {
    std::lock_guard lock(mutex_);
    fixed_ = std::move(answer);
}

void FakeProvider::closeGate() {
    std::lock_guard lock(mutex_);
    // Passes from letOneThrough() given while the gate was open are not used up, so they still
    // count after this call.
    gateOpen_ = false;
}

void FakeProvider::openGate() {
    {
        std::lock_guard lock(mutex_);
        gateOpen_ = true;
        // Unused passes are dropped, so a later closeGate() holds the very next request.
        letThrough_ = 0;
    }
    changed_.notify_all();
}

void FakeProvider::letOneThrough() {
    {
        std::lock_guard lock(mutex_);
        ++letThrough_;
    }
    // waitForRequests() sleeps on the same condition variable, so waking just one thread could
    // wake the wrong one.
    changed_.notify_all();
}

bool FakeProvider::gateIsOpen() const {
    std::lock_guard lock(mutex_);
    return gateOpen_;
}

// Blocks until the gate is open or a pass is left, and uses up a pass only while it is closed.
// After closeGate() and two letOneThrough() calls, two waiters get by and a third blocks. A
// request takes one pass, and so does each piece of its stream after the first.
void FakeProvider::passGate() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return gateOpen_ || letThrough_ > 0; });
    if (!gateOpen_) --letThrough_;
}

std::vector<RecordedRequest> FakeProvider::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<FakeProviderEvent> FakeProvider::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

// Counts requests on arrival, so those held at the gate are included. Returns false if fewer than
// count have come after ten seconds.
bool FakeProvider::waitForRequests(std::size_t count) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return requests_.size() >= count; });
}

std::chrono::steady_clock::time_point FakeProvider::lastStreamByte() const {
    std::lock_guard lock(mutex_);
    return lastStreamByte_;
}

std::chrono::steady_clock::time_point FakeProvider::firstStreamByte() const {
    std::lock_guard lock(mutex_);
    return firstStreamByte_;
}

void FakeProvider::handle(const httplib::Request& request, httplib::Response& response) {
    std::string path = request.path;
    if (!request.params.empty()) {
        std::string query;
        // params is sorted by name and decoded, so the recorded query may differ from the one
        // sent: "?b=2&a=1" is recorded as "?a=1&b=2".
        for (const auto& [key, value] : request.params) query += (query.empty() ? "?" : "&") + key + "=" + value;
        path += query;
    }
    std::size_t index;
    {
        std::lock_guard lock(mutex_);
        // The position in requests_ ties this request's arrived and released events together, even
        // when others come in between.
        index = requests_.size();
        requests_.push_back({request.method, path, request.body, request.headers});
        events_.push_back({FakeProviderEvent::arrived, index});
    }
    changed_.notify_all();
    // Called without the lock, so other requests can still be recorded and the test can open the
    // gate.
    passGate();
    std::optional<FixedAnswer> fixed;
    {
        std::lock_guard lock(mutex_);
        events_.push_back({FakeProviderEvent::released, index});
        // Read after the gate, so an answer set while the request was held applies to it.
        fixed = fixed_;
    }

    const std::optional<ProviderAPI> api = apiOf(request);
    if (!api) {
        response.status = 404;
        return;
    }
    // Path and key are checked before the fixed answer, so an unknown path still gets 404 and a
    // wrong key 401.
    if (!carriesExpectedKey(*api, request)) {
        response.status = 401;
        response.set_content(refusedKeyBody(*api).dump(), "application/json");
        return;
    }
    if (fixed) {
        response.status = fixed->status;
        // A 204 has no content, so an empty one is sent without body or content type.
        if (!fixed->body.empty() || fixed->status != 204) response.set_content(fixed->body, fixed->contentType);
        return;
    }

    if (request.method == "GET") {
        if (request.path == "/v1/models" || request.path == "/v1beta/models") return answerListing(*api, response);
        response.status = 404;
        return;
    }
    // Parsing without exceptions turns a malformed body into a discarded value. That is not an
    // object, so is_object() keeps value() from throwing and the request counts as not streamed.
    const Json body = Json::parse(request.body, nullptr, false);
    const bool streamRequested = body.is_object() && body.value("stream", false);
    if (*api != ProviderAPI::gemini) return answerQuestion(*api, streamRequested, response);
    // Gemini selects streaming by the action in the path; a "stream" field in its body has no
    // effect.
    if (request.path.ends_with(":streamGenerateContent")) return answerQuestion(*api, true, response);
    if (request.path.ends_with(":generateContent")) return answerQuestion(*api, false, response);
    response.status = 404;
}

bool FakeProvider::carriesExpectedKey(ProviderAPI api, const httplib::Request& request) const {
    // Locks by itself, so handle() must not hold the mutex when it calls this.
    std::lock_guard lock(mutex_);
    switch (api) {
    case ProviderAPI::openai:
        return request.get_header_value("Authorization") == "Bearer " + keys_.openai;
    case ProviderAPI::anthropic:
        return request.get_header_value("x-api-key") == keys_.anthropic;
    case ProviderAPI::gemini:
        return request.get_header_value("x-goog-api-key") == keys_.gemini;
    }
    return false;
}

void FakeProvider::answerListing(ProviderAPI api, httplib::Response& response) {
    std::vector<std::string> models;
    {
        std::lock_guard lock(mutex_);
        models = models_;
    }
    // Starts as an array so that an empty model list is sent as [] and not as null.
    Json entries = Json::array();
    if (api == ProviderAPI::gemini) {
        for (const std::string& model : models)
            entries.push_back({{"name", "models/" + model}, {"displayName", model}});
        response.set_content(Json{{"models", entries}}.dump(), "application/json");
        return;
    }
    for (const std::string& model : models)
        entries.push_back(api == ProviderAPI::anthropic ? Json{{"id", model}, {"type", "model"}}
                                                        : Json{{"id", model}, {"object", "model"}});
    response.set_content(Json{{"data", entries}, {"object", "list"}}.dump(), "application/json");
}

void FakeProvider::answerQuestion(ProviderAPI api, bool streamed, httplib::Response& response) {
    std::vector<std::string> pieces;
    {
        std::lock_guard lock(mutex_);
        // Copied so that the lock is free again before stream(), which takes it itself.
        pieces = pieces_;
    }
    if (streamed) return stream(api, pieces, response);
    const std::string text = joined(pieces);
    Json answer;
    if (api == ProviderAPI::openai) {
        answer = openaiAnswer(text);
    } else if (api == ProviderAPI::anthropic) {
        answer = Json{{"content", {{{"type", "text"}, {"text", text}}}},
                      {"usage", {{"input_tokens", 3}, {"output_tokens", 5}}}};
    } else {
        answer = geminiEvent(text);
        answer["candidates"][0]["finishReason"] = "STOP";
        answer["usageMetadata"] = {{"promptTokenCount", 3}, {"candidatesTokenCount", 5}};
    }
    response.set_content(answer.dump(), "application/json");
}

// Writes the pieces as the API's event stream, eventsPerWrite at a time with
// the pause between writes, and notes when the first and last bytes went out.
// Every piece after the first passes the gate; while it is closed, such a
// piece starts a write of its own.
void FakeProvider::stream(ProviderAPI api, const std::vector<std::string>& pieces, httplib::Response& response) {
    std::size_t eventsPerWrite;
    std::chrono::microseconds pause;
    {
        std::lock_guard lock(mutex_);
        // At least one event per write: with 0 the position would never advance and the stream
        // would never end.
        eventsPerWrite = std::max<std::size_t>(eventsPerWrite_, 1);
        pause = pause_;
    }
    const std::vector<std::string> events = api == ProviderAPI::openai      ? openaiEvents(pieces)
                                            : api == ProviderAPI::anthropic ? anthropicEvents(pieces)
                                                                            : geminiEvents(pieces);
    // Gemini's stream opens with its first piece, the others with one event before it.
    const std::size_t firstPiece = api == ProviderAPI::gemini ? 0 : 1;
    // Events from firstPiece up to, but not including, this index are pieces. With three OpenAI
    // pieces there are five events: pieces at 1 to 3, of which 2 and 3 pass the gate, and the
    // closing event at 4.
    const std::size_t endOfPieces = firstPiece + pieces.size();
    // httplib calls this provider repeatedly after handle() has returned, so it keeps copies of
    // the locals. The mutable next is this stream's position from one call to the next.
    response.set_chunked_content_provider(
        "text/event-stream", [this, events, firstPiece, endOfPieces, eventsPerWrite, pause, next = std::size_t{0}](
                                 std::size_t, httplib::DataSink& sink) mutable {
            // True only in the first call, since every call adds at least one event. A later
            // stream overwrites the time.
            if (next == 0) {
                std::lock_guard lock(mutex_);
                firstStreamByte_ = std::chrono::steady_clock::now();
            }
            std::string batch;
            for (std::size_t end = std::min(events.size(), next + eventsPerWrite); next < end; ++next) {
                if (next > firstPiece && next < endOfPieces) {
                    // Sends what is already collected before waiting, or earlier pieces would be
                    // held back with this one. next has not moved, so the following call begins
                    // with the same piece and an empty batch, and blocks in passGate().
                    if (!batch.empty() && !gateIsOpen()) break;
                    passGate();
                }
                batch += events[next];
            }
            // A failed write, such as after the client has gone, ends the stream and leaves
            // lastStreamByte_ as it was.
            if (!sink.write(batch.data(), batch.size())) return false;
            if (next < events.size()) {
                // Sleeps only between writes, so no pause follows the last one.
                if (pause.count() > 0) std::this_thread::sleep_for(pause);
                return true;
            }
            {
                std::lock_guard lock(mutex_);
                // Noted before done(), so a client that has seen the stream end finds the time
                // already set.
                lastStreamByte_ = std::chrono::steady_clock::now();
            }
            sink.done();
            return true;
        });
}
