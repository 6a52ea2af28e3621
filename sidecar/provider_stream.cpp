/*
 * Turns the complete body of a server-sent event stream back into the single JSON answer that a
 * non-streaming call would give. rebuildResponsesStream takes the finished response whole from its
 * completion event, while rebuildTextStream joins text deltas and merges usage itself. Both throw
 * HostError, with a message for the user, when the stream reports an error or ends without
 * completing, so a partial answer is never returned. They differ on unreadable events: the first
 * fails, the second skips them.
 */
#include "provider_stream.h"

#include "host_error.h"
#include "streaming_fetch.h"
#include "unicode_text.h"

#include <optional>

namespace {

constexpr std::string_view kDataField = "data:";

// The error object of a failed Responses stream: the `error` of the event's
// `response`, else the event's own `error`, else the event itself.
const Json& responsesStreamError(const Json& event) {
    if (const Json* response = objectValue(event, "response"))
        if (const Json* error = objectValue(*response, "error")) return *error;
    if (const Json* error = objectValue(event, "error")) return *error;
    return event;
}

[[noreturn]] void throwResponsesStreamFailure(const Json& event) {
    // An event without a code gives an empty optional, which equals neither text below and so
    // falls through to the general message.
    const std::optional<std::string> code = stringValue(responsesStreamError(event), "code");
    if (code == "subscription_sharing_usage_limit_exceeded")
        throw HostError("Has alcanzado el límite de tu plan para esta aplicación. Revisa el uso en Configuración de ChatGPT.");
    if (code == "subscription_sharing_usage_unavailable")
        throw HostError("El uso de tu plan no está disponible para esta aplicación. Revisa sus permisos en ChatGPT.");
    throw HostError("ChatGPT no ha completado la respuesta. Inténtalo de nuevo.");
}

// The payload of one event block: its "data:" lines without the field name,
// trimmed of horizontal space and joined with LF.
std::string blockPayload(std::string_view block) {
    std::string payload;
    bool first = true;
    while (!block.empty()) {
        const std::size_t feed = block.find('\n');
        std::string_view line = block.substr(0, feed);
        // A last line without LF takes the rest of the block, so everything is removed and the
        // loop ends.
        block.remove_prefix(feed == std::string_view::npos ? block.size() : feed + 1);
        if (!line.starts_with(kDataField)) continue;
        // Tests a flag and not whether the payload is empty, because an empty first data line
        // still counts: "data:" followed by "data:x" gives LF and then x.
        if (!first) payload += '\n';
        payload += trimHorizontalSpace(line.substr(kDataField.size()));
        first = false;
    }
    return payload;
}

// Compacts in place; write never overtakes read. CR LF CR LF becomes LF LF, which is the block
// separator searched for later. A CR without a following LF is kept.
std::string withoutCarriageReturnLineFeeds(std::string text) {
    std::size_t write = 0;
    for (std::size_t read = 0; read < text.size(); ++read) {
        if (text[read] == '\r' && read + 1 < text.size() && text[read + 1] == '\n') continue;
        text[write++] = text[read];
    }
    text.resize(write);
    return text;
}

// Merges the keys of an event's usage object into the rebuilt one; a later
// value replaces an earlier one under the same key.
void mergeUsage(const Json& event, Json& usage) {
    // usageMetadata is consulted only when usage is absent; a usage that is not an object, such as
    // null, merges nothing.
    auto value = event.find("usage");
    if (value == event.end()) value = event.find("usageMetadata");
    if (value == event.end() || !value->is_object()) return;
    // The merge is shallow. After {"input":10,"output":1}, an event with {"output":25} leaves
    // input at 10 and sets output to 25; a nested object is replaced whole.
    for (const auto& [key, entry] : value->items()) usage[key] = entry;
}

// Only STOP counts among finish reasons. An answer ended for another reason stays incomplete and
// makes the caller throw.
bool completesAnswer(const Json& event) {
    if (stringValue(event, "type") == "message_stop") return true;
    for (const Json* candidate : objectListValue(event, "candidates"))
        if (stringValue(*candidate, "finishReason") == "STOP") return true;
    return false;
}

}  // namespace

Json rebuildResponsesStream(std::string_view body) {
    const std::string text = withoutCarriageReturnLineFeeds(decodeUTF8Lossy(body));
    std::optional<Json> result;
    // Each block ends with an empty line; what follows the last one is an
    // unterminated block and is not read.
    for (std::size_t start = 0, end; (end = text.find("\n\n", start)) != std::string::npos; start = end + 2) {
        const std::string payload = blockPayload(std::string_view(text).substr(start, end - start));
        // Must come before parsing, where a failure throws: a block without data lines has an
        // empty payload, and [DONE] is not JSON.
        if (payload.empty() || payload == "[DONE]") continue;
        std::optional<Json> event = parseJson(payload);
        if (!event) throw HostError(kGenericFailure);
        const std::optional<std::string> type = stringValue(*event, "type");
        if (!type) throw HostError("La respuesta de ChatGPT no es válida.");
        if (*type == "response.completed") {
            if (const Json* response = objectValue(*event, "response")) result = *response;
            // Reading goes on after completion, so a failure event further on still throws and a
            // second completed response would replace the first.
            continue;
        }
        if (*type == "error" || *type == "response.failed" || *type == "response.incomplete")
            throwResponsesStreamFailure(*event);
    }
    // Also reached when a completion event came without a response object.
    if (!result) throw HostError("La conexión de ChatGPT se ha interrumpido antes de completar la respuesta.");
    return std::move(*result);
}

Json rebuildTextStream(std::string_view body, const std::string& provider) {
    const std::string text = decodeUTF8Lossy(body);
    std::string answer;
    bool complete = false;
    Json usage = Json::object();
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t feed = rest.find('\n');
        const std::string_view line = rest.substr(0, feed);
        rest.remove_prefix(feed == std::string_view::npos ? rest.size() : feed + 1);
        if (!line.starts_with(kDataField)) continue;
        // Each data line is parsed as an event of its own, unlike the blocks above. The space
        // after the colon and a CR before the LF are whitespace to JSON, so neither is stripped.
        // Lines that do not parse, [DONE] among them, are skipped.
        std::optional<Json> event = parseJson(line.substr(kDataField.size()));
        if (!event || !event->is_object()) continue;
        // The key alone is enough, whatever its value, even null.
        if (event->contains("error") || stringValue(*event, "type") == "error")
            throw HostError("El proveedor ha interrumpido la respuesta.");
        // Text is taken before the completion check and the loop does not stop there, so a final
        // event that carries both text and STOP loses nothing, and usage sent later is still
        // merged.
        if (std::optional<std::string> delta = streamDeltaText(*event)) answer += *delta;
        if (completesAnswer(*event)) complete = true;
        mergeUsage(*event, usage);
    }
    // Both are required: text without an end marker may be cut off, and an end marker without text
    // is no answer.
    if (!complete || answer.empty()) throw HostError("El proveedor no ha completado la respuesta.");
    // The provider decides only the shape of the result. Deltas "Ho" and "la" give content
    // [{"text":"Hola"}] here; any other provider name gets the same text as the single part of a
    // single candidate.
    if (provider == "anthropic")
        return Json{{"content", Json::array({Json{{"text", answer}}})}, {"usage", std::move(usage)}};
    Json part{{"text", answer}};
    Json candidate{{"content", Json{{"parts", Json::array({part})}}}};
    return Json{{"candidates", Json::array({candidate})}, {"usageMetadata", std::move(usage)}};
}
