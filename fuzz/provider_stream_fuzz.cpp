// Fuzz target: provider streams read in one pass while they arrive. Any body,
// for every provider's stream format, cut into arbitrary chunks and handed to
// the answer's sink (status 200, stream events on) must give what the rules
// give on the whole body, worked out here on parsed trees: the same rebuilt
// answer or HostError sentence, and DeltaEvents that carry exactly the text of
// the complete "data:" lines, none of them empty. The whole-body rebuild of
// the library must agree as well.

#include "host/frame_codec.h"
#include "host/host_error.h"
#include "host/host_state.h"
#include "host/message_channel.h"
#include "host/unicode_text.h"
#include "provider_event_reference.h"
#include "providers/delta_events.h"
#include "providers/provider_stream.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// The rebuilt answer as JSON, or the failure's sentence.
struct Outcome {
    bool rebuilt = false;
    std::string value;
    bool operator==(const Outcome&) const = default;
};

Outcome failed(const std::string& sentence) { return {false, sentence}; }
Outcome rebuilt(const Json& answer) { return {true, serializeJson(answer)}; }

std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    for (std::size_t at;;) {
        at = text.find(separator);
        pieces.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return pieces;
        text.remove_prefix(at + separator.size());
    }
}

std::string withoutCRLF(std::string_view text) {
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) result += text[i];
    return result;
}

// The Responses rebuild on the whole body: CR LF as LF, blocks cut at empty
// lines, the unterminated last piece dropped, each payload parsed whole.
Outcome responsesReference(std::string_view body) {
    const std::string text = withoutCRLF(decodeUTF8Lossy(body));
    std::vector<std::string_view> blocks = split(text, "\n\n");
    blocks.pop_back();
    std::optional<Json> result;
    for (const std::string_view block : blocks) {
        std::string payload;
        bool first = true;
        for (const std::string_view line : split(block, "\n")) {
            if (!line.starts_with("data:")) continue;
            if (!first) payload += '\n';
            payload += trimHorizontalSpace(line.substr(5));
            first = false;
        }
        if (payload.empty() || payload == "[DONE]") continue;
        const std::optional<Json> event = parseEventJson(payload);
        if (!event) return failed(kGenericFailure);
        const std::optional<std::string> type = event->is_object() ? stringValue(*event, "type") : std::nullopt;
        if (!type) return failed("La respuesta de ChatGPT no es válida.");
        if (*type == "error" || *type == "response.failed" || *type == "response.incomplete") {
            const Json* error = &*event;
            const Json* response = objectValue(*event, "response");
            if (response && objectValue(*response, "error")) {
                error = objectValue(*response, "error");
            } else if (objectValue(*event, "error")) {
                error = objectValue(*event, "error");
            }
            const std::optional<std::string> code = stringValue(*error, "code");
            if (code == "subscription_sharing_usage_limit_exceeded")
                return failed(
                    "Has alcanzado el límite de tu plan para esta aplicación. Revisa el uso en Configuración de "
                    "ChatGPT.");
            if (code == "subscription_sharing_usage_unavailable")
                return failed(
                    "El uso de tu plan no está disponible para esta aplicación. Revisa sus permisos en ChatGPT.");
            return failed("ChatGPT no ha completado la respuesta. Inténtalo de nuevo.");
        }
        if (*type == "response.completed")
            if (const Json* response = objectValue(*event, "response")) result = *response;
    }
    if (!result) return failed("La conexión de ChatGPT se ha interrumpido antes de completar la respuesta.");
    return rebuilt(*result);
}

// The text rebuild on the whole body: every line, the last one too, parsed on its own.
Outcome textReference(std::string_view body, const std::string& provider) {
    const std::string text = decodeUTF8Lossy(body);
    std::string answer;
    bool complete = false;
    Json usage = Json::object();
    for (const std::string_view line : split(text, "\n")) {
        if (!line.starts_with("data:")) continue;
        const std::optional<Json> event = parseEventJson(line.substr(5));
        if (!event || !event->is_object()) continue;
        if (event->contains("error") || stringValue(*event, "type") == "error")
            return failed("El proveedor ha interrumpido la respuesta.");
        if (const std::optional<std::string> delta = streamDeltaText(*event)) answer += *delta;
        if (stringValue(*event, "type") == "message_stop") complete = true;
        for (const Json* candidate : objectListValue(*event, "candidates"))
            if (stringValue(*candidate, "finishReason") == "STOP") complete = true;
        const auto usageKey = event->find(event->contains("usage") ? "usage" : "usageMetadata");
        if (usageKey != event->end() && usageKey->is_object())
            for (const auto& [key, value] : usageKey->items()) usage[key] = value;
    }
    if (!complete || answer.empty()) return failed("El proveedor no ha completado la respuesta.");
    if (provider == "anthropic")
        return rebuilt(Json{{"content", Json::array({Json{{"text", answer}}})}, {"usage", usage}});
    Json candidate{{"content", Json{{"parts", Json::array({Json{{"text", answer}}})}}}};
    return rebuilt(Json{{"candidates", Json::array({candidate})}, {"usageMetadata", usage}});
}

// The text the DeltaEvents must carry: that of every "data:" line ended by a line feed.
std::string deltaTextReference(std::string_view body) {
    std::vector<std::string_view> lines = split(body, "\n");
    lines.pop_back();
    std::string text;
    for (const std::string_view line : lines) {
        if (!line.starts_with("data:")) continue;
        const std::optional<Json> event = parseEventJson(decodeUTF8Lossy(line.substr(5)));
        if (!event || !event->is_object()) continue;
        if (const std::optional<std::string> delta = streamDeltaText(*event)) text += *delta;
    }
    return text;
}

Outcome outcomeOf(const std::function<Json()>& rebuild) {
    try {
        return rebuilt(rebuild());
    } catch (const HostError& error) {
        return failed(error.message());
    }
}

// Standard output of the DeltaEvents: a memory file, read back and emptied after each body.
int deltaOutput() {
    static const int fd = [] {
        const int made = memfd_create("delta-events", 0);
        setMessageOutputForTesting(made);
        return made;
    }();
    return fd;
}

// The texts of the DeltaEvents written since the last call.
std::vector<std::string> takeDeltaTexts() {
    const int fd = deltaOutput();
    std::string frames(static_cast<std::size_t>(lseek(fd, 0, SEEK_CUR)), '\0');
    if (pread(fd, frames.data(), frames.size(), 0) != static_cast<ssize_t>(frames.size())) std::abort();
    if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) std::abort();
    std::vector<std::string> texts;
    for (std::size_t at = 0; at < frames.size();) {
        const uint32_t length = decodeFrameLength(frames.data() + at);
        const Json event = Json::parse(frames.substr(at + kFrameLengthSize, length));
        texts.push_back(event.at("text").get<std::string>());
        at += kFrameLengthSize + length;
    }
    return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    deltaOutput();
    // The first byte seeds the sizes of the chunks the body arrives in.
    uint32_t seed = data[0] * 2654435761u + 1;
    const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string expectedDeltaText = deltaTextReference(body);
    for (const std::string provider : {"openai", "anthropic", "google"}) {
        const Outcome expected = provider == "openai" ? responsesReference(body) : textReference(body, provider);
        if (!(outcomeOf([&] { return rebuildStream(*makeStreamRebuilder(*providerNamed(provider)), body); }) ==
              expected))
            std::abort();

        const std::unique_ptr<StreamRebuilder> rebuilder = makeStreamRebuilder(*providerNamed(provider));
        DeltaEventWriter sink(rebuilder.get());
        for (std::size_t at = 0; at < body.size();) {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            const std::size_t chunk = 1 + (seed % 4 == 0 ? seed % 4096 : seed % 24);
            sink.received(200, body.substr(at, chunk));
            at += chunk;
        }
        sink.ended();
        if (!(outcomeOf([&] { return sink.rebuiltAnswer(); }) == expected)) std::abort();
        std::string deltaText;
        for (const std::string& text : takeDeltaTexts()) {
            if (text.empty()) std::abort();
            deltaText += text;
        }
        if (deltaText != expectedDeltaText) std::abort();
    }
    return 0;
}
