#include "fake_provider.h"

#include <strings.h>

using Json = nlohmann::json;

namespace {

std::string dataLine(const Json& event) { return "data: " + event.dump() + "\n\n"; }

std::string joined(const std::vector<std::string>& pieces) {
    std::string text;
    for (const std::string& piece : pieces) text += piece;
    return text;
}

Json openaiAnswer(const std::string& text) {
    return Json{{"id", "resp_1"},
                {"object", "response"},
                {"output", {{{"type", "message"}, {"content", {{{"type", "output_text"}, {"text", text}}}}}}},
                {"usage", {{"input_tokens", 3}, {"output_tokens", 5}}}};
}

Json geminiEvent(const std::string& text) {
    return Json{{"candidates", {{{"content", {{"role", "model"}, {"parts", {{{"text", text}}}}}}}}}};
}

std::vector<std::string> openaiEvents(const std::vector<std::string>& pieces) {
    std::vector<std::string> events{dataLine({{"type", "response.created"}})};
    for (const std::string& piece : pieces) events.push_back(dataLine({{"type", "response.output_text.delta"}, {"delta", piece}}));
    events.push_back(dataLine({{"type", "response.completed"}, {"response", openaiAnswer(joined(pieces))}}));
    return events;
}

std::vector<std::string> anthropicEvents(const std::vector<std::string>& pieces) {
    std::vector<std::string> events{"event: message_start\n" +
                                    dataLine({{"type", "message_start"}, {"usage", {{"input_tokens", 3}}}})};
    for (const std::string& piece : pieces)
        events.push_back(dataLine({{"type", "content_block_delta"}, {"delta", {{"type", "text_delta"}, {"text", piece}}}}));
    events.push_back(dataLine({{"type", "message_delta"}, {"usage", {{"output_tokens", 5}}}}));
    events.push_back(dataLine({{"type", "message_stop"}}));
    return events;
}

std::vector<std::string> geminiEvents(const std::vector<std::string>& pieces) {
    std::vector<std::string> events;
    for (const std::string& piece : pieces) events.push_back(dataLine(geminiEvent(piece)));
    Json last = geminiEvent("");
    last["candidates"][0]["finishReason"] = "STOP";
    last["usageMetadata"] = {{"promptTokenCount", 3}, {"candidatesTokenCount", 5}};
    events.push_back(dataLine(last));
    return events;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    return std::nullopt;
}

std::string FakeProvider::openaiStream(const std::vector<std::string>& pieces) { return joined(openaiEvents(pieces)); }
std::string FakeProvider::anthropicStream(const std::vector<std::string>& pieces) {
    return joined(anthropicEvents(pieces));
}
std::string FakeProvider::geminiStream(const std::vector<std::string>& pieces) { return joined(geminiEvents(pieces)); }

FakeProvider::FakeProvider() {
    auto handler = [this](const httplib::Request& request, httplib::Response& response) { handle(request, response); };
    server_.server().Get(".*", handler);
    server_.server().Post(".*", handler);
    server_.start();
}

void FakeProvider::setModels(std::vector<std::string> identifiers) {
    std::lock_guard lock(mutex_);
    models_ = std::move(identifiers);
}

void FakeProvider::setAnswerPieces(std::vector<std::string> pieces) {
    std::lock_guard lock(mutex_);
    pieces_ = std::move(pieces);
}

void FakeProvider::setStreamPacing(std::size_t eventsPerWrite, std::chrono::microseconds pause) {
    std::lock_guard lock(mutex_);
    eventsPerWrite_ = eventsPerWrite;
    pause_ = pause;
}

void FakeProvider::setAnswerDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    delay_ = delay;
}

void FakeProvider::answerEverythingWith(FixedAnswer answer) {
    std::lock_guard lock(mutex_);
    fixed_ = std::move(answer);
}

std::vector<RecordedRequest> FakeProvider::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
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
        for (const auto& [key, value] : request.params) query += (query.empty() ? "?" : "&") + key + "=" + value;
        path += query;
    }
    std::optional<FixedAnswer> fixed;
    std::chrono::milliseconds delay;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back({request.method, path, request.body, request.headers, std::chrono::steady_clock::now()});
        fixed = fixed_;
        delay = delay_;
    }
    if (delay.count() > 0 && !server_.sleepUnlessStopping(delay)) return;
    if (fixed) {
        response.status = fixed->status;
        if (!fixed->body.empty() || fixed->status != 204) response.set_content(fixed->body, fixed->contentType);
        return;
    }

    if (request.method == "GET") return answerListing(request, response);
    const Json body = Json::parse(request.body, nullptr, false);
    const bool streamRequested = body.is_object() && body.value("stream", false);
    if (request.path == "/v1/responses") return answerQuestion("openai", streamRequested, response);
    if (request.path == "/v1/messages") return answerQuestion("anthropic", streamRequested, response);
    if (request.path.ends_with(":streamGenerateContent")) return answerQuestion("gemini", true, response);
    if (request.path.ends_with(":generateContent")) return answerQuestion("gemini", false, response);
    response.status = 404;
}

void FakeProvider::answerListing(const httplib::Request& request, httplib::Response& response) {
    std::vector<std::string> models;
    {
        std::lock_guard lock(mutex_);
        models = models_;
    }
    Json entries = Json::array();
    if (request.path == "/v1beta/models") {
        for (const std::string& model : models)
            entries.push_back({{"name", "models/" + model}, {"displayName", model}});
        response.set_content(Json{{"models", entries}}.dump(), "application/json");
        return;
    }
    if (request.path != "/v1/models") {
        response.status = 404;
        return;
    }
    const bool anthropic = request.has_header("x-api-key");
    for (const std::string& model : models)
        entries.push_back(anthropic ? Json{{"id", model}, {"type", "model"}} : Json{{"id", model}, {"object", "model"}});
    response.set_content(Json{{"data", entries}, {"object", "list"}}.dump(), "application/json");
}

void FakeProvider::answerQuestion(const std::string& api, bool streamed, httplib::Response& response) {
    std::vector<std::string> pieces;
    {
        std::lock_guard lock(mutex_);
        pieces = pieces_;
    }
    if (streamed) {
        if (api == "openai") return stream(openaiEvents(pieces), response);
        if (api == "anthropic") return stream(anthropicEvents(pieces), response);
        return stream(geminiEvents(pieces), response);
    }
    const std::string text = joined(pieces);
    Json answer;
    if (api == "openai") {
        answer = openaiAnswer(text);
    } else if (api == "anthropic") {
        answer = Json{{"content", {{{"type", "text"}, {"text", text}}}}, {"usage", {{"input_tokens", 3}, {"output_tokens", 5}}}};
    } else {
        answer = geminiEvent(text);
        answer["candidates"][0]["finishReason"] = "STOP";
        answer["usageMetadata"] = {{"promptTokenCount", 3}, {"candidatesTokenCount", 5}};
    }
    response.set_content(answer.dump(), "application/json");
}

// Writes the events as one event stream, eventsPerWrite at a time with the
// pause between writes, and notes when the first and last bytes went out.
void FakeProvider::stream(const std::vector<std::string>& events, httplib::Response& response) {
    std::size_t eventsPerWrite;
    std::chrono::microseconds pause;
    {
        std::lock_guard lock(mutex_);
        eventsPerWrite = std::max<std::size_t>(eventsPerWrite_, 1);
        pause = pause_;
    }
    response.set_chunked_content_provider(
        "text/event-stream", [this, events, eventsPerWrite, pause, next = std::size_t{0}](
                                 std::size_t, httplib::DataSink& sink) mutable {
            if (next == 0) {
                std::lock_guard lock(mutex_);
                firstStreamByte_ = std::chrono::steady_clock::now();
            }
            std::string batch;
            for (std::size_t end = std::min(events.size(), next + eventsPerWrite); next < end; ++next) batch += events[next];
            if (!sink.write(batch.data(), batch.size())) return false;
            if (next < events.size()) {
                if (pause.count() > 0) std::this_thread::sleep_for(pause);
                return true;
            }
            {
                std::lock_guard lock(mutex_);
                lastStreamByte_ = std::chrono::steady_clock::now();
            }
            sink.done();
            return true;
        });
}
