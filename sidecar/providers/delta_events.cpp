#include "providers/delta_events.h"

#include "host/host_state.h"
#include "host/message_channel.h"
#include "host/unicode_text.h"
#include "providers/provider_event.h"

namespace {

constexpr auto kDeltaInterval = std::chrono::milliseconds(80);

}  // namespace

void DeltaEventWriter::received(int statusCode, std::string_view chunk) {
    if (rebuilder_) rebuilder_->append(chunk);
    if (statusCode != 200 || !streamEventsEnabled) return;
    pending_.append(chunk);
    scanPendingLines();
}

void DeltaEventWriter::scanPendingLines() {
    std::size_t lineStart = 0;
    for (std::size_t feed; (feed = pending_.find('\n', lineStart)) != std::string::npos; lineStart = feed + 1) {
        std::string_view line(pending_.data() + lineStart, feed - lineStart);
        if (!line.starts_with("data:")) continue;
        std::string payload = decodeUTF8Lossy(line.substr(5));
        // Read without building the event's whole tree, at a fraction of the cost.
        EventReading reading = readProviderEvent(payload);
        if (reading.kind != PayloadKind::object) continue;
        std::optional<std::string> text = std::move(reading.event.text);
        if (!text) continue;
        delta_ += *text;
        if (!lastEmit_ || Clock::now() - *lastEmit_ > kDeltaInterval) flushDelta();
    }
    pending_.erase(0, lineStart);
}

void DeltaEventWriter::flushDelta() {
    if (delta_.empty()) return;
    writeMessage(Json{{"event", "delta"}, {"text", delta_}});
    delta_.clear();
    lastEmit_ = Clock::now();
}
