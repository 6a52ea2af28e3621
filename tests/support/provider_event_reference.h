#pragma once

// The reading of a provider stream event done on its whole parsed tree: what
// readProviderEvent must give, used to check it.

#include "provider_event.h"
#include "streaming_fetch.h"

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
    read.hasError = event.contains("error");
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
    return a.event.type == b.event.type && a.event.hasError == b.event.hasError && a.event.text == b.event.text &&
           a.event.completesAnswer == b.event.completesAnswer && a.event.usage == b.event.usage;
}
