#pragma once

// Reads one provider stream event without building its whole JSON tree: only
// what the DeltaEvents and the stream rebuild need is kept, the two values
// they read in full (`error`, `response`) parsed from their text, `usage`
// kept as its text, and everything else passed over unread. The results are those of parsing the
// payload with parseJson and reading the object (the text of a text event
// included, numbers kept as parseJson keeps them), also for duplicate keys (the
// last one wins), at a fraction of the cost.

#include "host/json_values.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The texts are views, valid as long as the reading is (see ProviderEventReader).
struct ProviderEvent {
    std::optional<std::string_view> type;   // `type` when it is text
    std::optional<std::string_view> code;   // `code` when it is text
    std::optional<Json> error;              // `error` when the key is present (also null)
    std::optional<std::string_view> text;   // the text of an OpenAI output_text delta, an Anthropic text_delta or the
                                            // Gemini parts that are not thoughts
    bool completesAnswer = false;           // `type` "message_stop", or a candidate with `finishReason` "STOP"
    std::optional<std::string_view> usage;  // the JSON text of `usage` when the key is present, else of
                                            // `usageMetadata` when present: what parseJson takes inside an array
    std::optional<Json> response;           // `response` when the key is present
};

enum class PayloadKind {
    notJSON,    // refused by the JSON reader (a bare scalar, and text that is not well-formed UTF-8, included)
    notObject,  // a JSON array
    object,
};

struct EventReading {
    PayloadKind kind = PayloadKind::notJSON;
    ProviderEvent event;  // meaningful for an object only
};

// Reads events one after another with the same working buffers, so that a
// stream of many small events is read without allocating for each. The
// reading handed back is the reader's own; it and the texts in it, views of
// the payload or of the reader's buffers, stay valid until the next read and
// while the payload does.
class ProviderEventReader {
public:
    ProviderEventReader();
    ~ProviderEventReader();
    const EventReading& read(std::string_view payload);

private:
    struct Buffers;
    std::unique_ptr<Buffers> buffers_;
};
