#include "providers/delta_events.h"

#include "host/message_channel.h"

namespace {

constexpr auto kDeltaInterval = std::chrono::milliseconds(80);

}  // namespace

void DeltaEventWriter::received(int statusCode, std::string_view chunk) {
    const bool deltas = statusCode == 200;
    if (!deltas && !rebuilder_) return;
    // The events of one chunk arrived together, at this time.
    const Clock::time_point arrived = Clock::now();
    lines_.append(chunk, [&](const EventLine& line) {
        if (deltas && line.reading) takeText(*line.reading, arrived);
        if (rebuilder_) rebuilder_->line(line);
    });
}

// A line that is not JSON or not an object (for example "[DONE]"), or an event
// without text, gives none.
void DeltaEventWriter::takeText(const EventReading& reading, Clock::time_point arrived) {
    if (reading.kind != PayloadKind::object || !reading.event.text) return;
    delta_ += *reading.event.text;
    if (!lastEmit_ || arrived - *lastEmit_ > kDeltaInterval) flushDelta();
}

void DeltaEventWriter::flushDelta() {
    if (delta_.empty()) return;
    writeMessage(Json{{"event", "delta"}, {"text", delta_}});
    delta_.clear();
    lastEmit_ = Clock::now();
}
