#pragma once

// The reading of a provider stream event done on its whole parsed tree: what
// readProviderEvent must give, used to check it.

#include "providers/provider_event.h"

// The text of one provider text event (OpenAI output_text delta, Anthropic
// text_delta, Gemini candidate parts that are not thoughts), or none.
inline std::optional<std::string> streamDeltaText(const Json& event) {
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

inline EventReading readProviderEventThroughTree(std::string_view payload) {
    EventReading reading;
    std::optional<Json> parsed = parseJson(payload);
    if (!parsed) return reading;
    if (!parsed->is_object()) {
        reading.kind = PayloadKind::notObject;
        return reading;
    }
    reading.kind = PayloadKind::object;
    const Json& event = *parsed;
    ProviderEvent& read = reading.event;
    read.type = stringValue(event, "type");
    read.code = stringValue(event, "code");
    if (auto error = event.find("error"); error != event.end()) read.error = *error;
    if (auto response = event.find("response"); response != event.end()) read.response = *response;
    read.text = streamDeltaText(event);
    read.completesAnswer = read.type == "message_stop";
    for (const Json* candidate : objectListValue(event, "candidates"))
        read.completesAnswer |= stringValue(*candidate, "finishReason") == "STOP";
    if (auto usage = event.find("usage"); usage != event.end()) {
        read.usage = *usage;
    } else if (auto metadata = event.find("usageMetadata"); metadata != event.end()) {
        read.usage = *metadata;
    }
    return reading;
}

inline bool sameReading(const EventReading& a, const EventReading& b) {
    if (a.kind != b.kind) return false;
    if (a.kind != PayloadKind::object) return true;
    return a.event.type == b.event.type && a.event.code == b.event.code && a.event.error == b.event.error &&
           a.event.text == b.event.text && a.event.completesAnswer == b.event.completesAnswer &&
           a.event.usage == b.event.usage && a.event.response == b.event.response;
}
