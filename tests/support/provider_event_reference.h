#pragma once

// The reading of a provider stream event done on its whole parsed tree: what
// ProviderEventReader must give, used to check it.

#include "providers/provider_event.h"

// parseJson, refusing text with a NUL byte: never part of JSON text, it is
// taken by nlohmann's reader for the end of its input.
inline std::optional<Json> parseEventJson(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    return parseJson(text);
}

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

// What the reading of one event must hold, with texts of its own.
struct TreeReading {
    PayloadKind kind = PayloadKind::notJSON;
    std::optional<std::string> type;
    std::optional<std::string> code;
    std::optional<Json> error;
    std::optional<std::string> text;
    bool completesAnswer = false;
    std::optional<Json> usage;
    std::optional<Json> response;
};

inline TreeReading readProviderEventThroughTree(std::string_view payload) {
    TreeReading read;
    std::optional<Json> parsed = parseEventJson(payload);
    if (!parsed) return read;
    if (!parsed->is_object()) {
        read.kind = PayloadKind::notObject;
        return read;
    }
    read.kind = PayloadKind::object;
    const Json& event = *parsed;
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
    return read;
}

// The value whose JSON text a reading holds, as parseJson reads it.
inline std::optional<Json> valueOfText(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    std::string array;
    array.append(1, '[').append(*text).append(1, ']');
    std::optional<Json> wrapped = parseJson(array);
    if (!wrapped || wrapped->size() != 1) return Json("not one JSON value: " + std::string(*text));
    return std::move((*wrapped)[0]);
}

inline bool sameReading(const EventReading& a, const TreeReading& b) {
    if (a.kind != b.kind) return false;
    if (a.kind != PayloadKind::object) return true;
    const ProviderEvent& e = a.event;
    return e.type == b.type && e.code == b.code && e.error == b.error && e.text == b.text &&
           e.completesAnswer == b.completesAnswer && valueOfText(e.usage) == b.usage && e.response == b.response;
}
