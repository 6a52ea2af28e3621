#pragma once

// Reads one provider stream event without building its whole JSON tree: only
// what the stream rebuild needs is kept. The results are those of parsing the
// payload with parseJson and reading the object (the text of a text event included),
// also for duplicate keys (the last one wins), at a fraction of the cost.

#include "host/json_values.h"

#include <optional>
#include <string>
#include <string_view>

struct ProviderEvent {
    std::optional<std::string> type;  // `type` when it is text
    bool hasError = false;            // the object has the key `error`
    std::optional<std::string> text;  // the text of an OpenAI output_text delta, an Anthropic text_delta or the Gemini parts that are not thoughts
    bool completesAnswer = false;     // `type` "message_stop", or a candidate with `finishReason` "STOP"
    std::optional<Json> usage;        // `usage` when the key is present, else `usageMetadata` when present
};

enum class PayloadKind {
    notJSON,    // refused by the JSON reader (a bare scalar included)
    notObject,  // a JSON array
    object,
};

struct EventReading {
    PayloadKind kind = PayloadKind::notJSON;
    ProviderEvent event;  // meaningful for an object only
};

EventReading readProviderEvent(std::string_view payload);
