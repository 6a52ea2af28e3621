#pragma once

// The sink of a provider answer that streams. It cuts the answer into lines
// and reads each event once as it arrives; every line goes to the stream
// rebuilder, if one is given, and while the answer has status 200 the text
// of provider text events (see
// ProviderEvent::text) goes to the application as DeltaEvent frames, at most
// one per 80 ms, with a last one when the answer ends. Made only for a request
// with "streamEvents": true.

#include "host/streaming_fetch.h"
#include "providers/event_lines.h"
#include "providers/provider_stream.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

class DeltaEventWriter final : public StreamSink {
public:
    explicit DeltaEventWriter(StreamRebuilder* rebuilder = nullptr) : rebuilder_(rebuilder) {}

    void received(int statusCode, std::string_view chunk) override;
    void ended() override { flushDelta(); }

    // The rebuilder's answer from every byte received, once fetchStreaming
    // has returned; only for a writer made with a rebuilder. Throws as the
    // rebuilder's finish() does.
    Json rebuiltAnswer() { return rebuilder_->finish(lines_.rest()); }

private:
    using Clock = std::chrono::steady_clock;

    void takeText(const EventReading& reading, Clock::time_point arrived);
    void flushDelta();

    StreamRebuilder* rebuilder_;
    EventLines lines_;
    std::string delta_;
    std::optional<Clock::time_point> lastEmit_;  // none: the distant past
};
