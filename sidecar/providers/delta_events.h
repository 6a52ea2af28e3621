#pragma once

// The sink of a provider answer that streams. Every chunk goes to the stream
// rebuilder, if one is given; while the answer has status 200 and the request
// has "streamEvents": true, the text of provider text events (see
// ProviderEvent::text) goes to the application as DeltaEvent frames, at most
// one per 80 ms, with a last one when the answer ends.

#include "host/streaming_fetch.h"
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

private:
    using Clock = std::chrono::steady_clock;

    void scanPendingLines();
    void flushDelta();

    StreamRebuilder* rebuilder_;
    std::string pending_;
    std::string delta_;
    std::optional<Clock::time_point> lastEmit_;  // none: the distant past
};
