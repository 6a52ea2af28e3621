#include "streaming_fetch.h"

#include "host_error.h"
#include "host_state.h"
#include "message_channel.h"
#include "unicode_text.h"
#include "provider_event.h"

#include <chrono>
#include <semaphore>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kMaxBodyBytes = 8'000'000;
constexpr auto kDeltaInterval = std::chrono::milliseconds(80);

// The session delegate of a streaming fetch: collects the body and, while the
// answer is a 200 and stream events are on, turns provider text events into
// throttled DeltaEvents.
class StreamingResponse final : public platform::URLSessionDelegate {
public:
    std::binary_semaphore done{0};
    std::string data;
    std::optional<platform::HTTPURLResponse> response;
    std::optional<platform::URLError> error;
    BodyObserver observer;

    void didReceiveResponse(const platform::HTTPURLResponse& head) override { response = head; }

    bool didReceiveData(std::string_view chunk) override {
        data.append(chunk);
        if (data.size() > kMaxBodyBytes) return false;
        if (observer) observer(chunk);
        if (!response || response->statusCode != 200) return true;
        if (!streamEventsEnabled) return true;
        pending_.append(chunk);
        scanPendingLines();
        return true;
    }

    void didComplete(const std::optional<platform::URLError>& completionError) override {
        error = completionError;
        flushDelta();
        done.release();
    }

    // Writes what was gathered since the last DeltaEvent, unless there is
    // nothing or the request has given up on this answer.
    void flushDelta() {
        std::lock_guard lock(outputLock());
        if (delta_.empty() || closed_) return;
        writeMessage(Json{{"event", "delta"}, {"text", delta_}});
        delta_.clear();
        lastEmit_ = Clock::now();
    }

    // After close no DeltaEvent is written; taken under the output lock so a
    // flush in progress finishes first.
    void close() {
        std::lock_guard lock(outputLock());
        closed_ = true;
    }

private:
    void scanPendingLines() {
        std::size_t lineStart = 0;
        for (std::size_t feed; (feed = pending_.find('\n', lineStart)) != std::string::npos; lineStart = feed + 1) {
            std::string_view line(pending_.data() + lineStart, feed - lineStart);
            if (!line.starts_with("data:")) continue;
            std::string payload = decodeUTF8Lossy(line.substr(5));
            // Read without building the event's whole tree: the same text as
            // streamDeltaText of the parsed object, at a fraction of the cost.
            EventReading reading = readProviderEvent(payload);
            if (reading.kind != PayloadKind::object) continue;
            std::optional<std::string> text = std::move(reading.event.text);
            if (!text) continue;
            delta_ += *text;
            if (!lastEmit_ || Clock::now() - *lastEmit_ > kDeltaInterval) flushDelta();
        }
        pending_.erase(0, lineStart);
    }

    std::string pending_;
    std::optional<Clock::time_point> lastEmit_;  // none: the distant past
    std::string delta_;
    bool closed_ = false;  // guarded by the output lock
};

}  // namespace

std::optional<std::string> streamDeltaText(const Json& event) {
    const std::optional<std::string> type = stringValue(event, "type");
    if (type == "response.output_text.delta") return stringValue(event, "delta");
    if (type == "content_block_delta") {
        const Json* delta = objectValue(event, "delta");
        if (delta && stringValue(*delta, "type") == "text_delta") return stringValue(*delta, "text");
    }
    auto candidates = event.find("candidates");
    if (candidates == event.end() || !candidates->is_array()) return std::nullopt;
    for (const Json& candidate : *candidates)
        if (!candidate.is_object()) return std::nullopt;
    std::string text;
    for (const Json& candidate : *candidates) {
        const Json* content = objectValue(candidate, "content");
        if (!content) continue;
        for (const Json* part : objectListValue(*content, "parts")) {
            if (boolValue(*part, "thought") == true) continue;
            if (auto partText = stringValue(*part, "text")) text += *partText;
        }
    }
    return text;
}

FetchResult fetchStreaming(const platform::URLRequest& request, double wait, BodyObserver observer) {
    auto collector = std::make_shared<StreamingResponse>();
    collector->observer = std::move(observer);
    platform::URLSessionDataTask task(sessionConfiguration(), request, collector);
    task.resume();
    if (!collector->done.try_acquire_for(std::chrono::duration<double>(wait))) {
        collector->close();
        task.cancel();
        throw HostError("El proveedor ha tardado demasiado.");
    }
    if (collector->error || !collector->response || collector->data.size() > kMaxBodyBytes)
        throw HostError("La respuesta se ha interrumpido.");
    return {std::move(collector->data), std::move(*collector->response)};
}
