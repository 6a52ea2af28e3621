#include "providers/provider_stream.h"

#include "host/host_error.h"
#include "host/unicode_text.h"

#include <optional>

namespace {

// The code of a failed Responses stream: that of the `error` of the event's
// `response`, else of the event's own `error`, else of the event itself.
std::optional<std::string> responsesFailureCode(const ProviderEvent& event) {
    if (event.response && event.response->is_object())
        if (const Json* error = objectValue(*event.response, "error")) return stringValue(*error, "code");
    if (event.error && event.error->is_object()) return stringValue(*event.error, "code");
    if (event.code) return std::string(*event.code);
    return std::nullopt;
}

std::string responsesFailure(const ProviderEvent& event) {
    const std::optional<std::string> code = responsesFailureCode(event);
    if (code == "subscription_sharing_usage_limit_exceeded")
        return "Has alcanzado el límite de tu plan para esta aplicación. Revisa el uso en Configuración de ChatGPT.";
    if (code == "subscription_sharing_usage_unavailable")
        return "El uso de tu plan no está disponible para esta aplicación. Revisa sus permisos en ChatGPT.";
    return "ChatGPT no ha completado la respuesta. Inténtalo de nuevo.";
}

// What one event of a Responses stream does to the rebuild.
struct ResponsesEvent {
    std::optional<std::string> failure;  // the sentence that ends the rebuild
    std::optional<Json> completed;       // the answer of a "response.completed" event
};

ResponsesEvent responsesEvent(const EventReading& reading) {
    if (reading.kind == PayloadKind::notJSON) return {kGenericFailure, std::nullopt};
    const ProviderEvent& event = reading.event;
    if (reading.kind != PayloadKind::object || !event.type)
        return {"La respuesta de ChatGPT no es válida.", std::nullopt};
    const std::string_view type = *event.type;
    if (type == "error" || type == "response.failed" || type == "response.incomplete")
        return {responsesFailure(event), std::nullopt};
    if (type == "response.completed" && event.response && event.response->is_object())
        return {std::nullopt, *event.response};
    // Text deltas and the rest are passed over: the completed event carries the whole answer.
    return {};
}

// True when the bytes are JSON white space only (which a JSON reader skips
// around a value).
bool isJSONSpace(std::string_view bytes) {
    for (const char c : bytes)
        if (c != ' ' && c != '\t' && c != '\r') return false;
    return true;
}

class ResponsesStreamRebuilder final : public StreamRebuilder {
public:
    // A CR before the line feed is dropped (CR LF read as LF); an empty line
    // ends the block.
    void line(const EventLine& line) override {
        if (failure_) return;
        std::string_view bytes = line.bytes;
        if (bytes.ends_with('\r')) bytes.remove_suffix(1);
        if (bytes.empty()) return endBlock();
        if (!line.reading) return;
        std::string_view payload = line.payload;
        if (payload.ends_with('\r')) payload.remove_suffix(1);
        const std::string_view trimmed = trimHorizontalSpace(payload);
        if (++dataLines_ > 1) {
            payload_ += '\n';
            payload_.append(trimmed);
            return;
        }
        payload_.assign(trimmed);
        // The line's own reading is the block's when the trimming took off
        // nothing but what a JSON reader skips anyway, as it does for the
        // events providers send; a block of several data lines, or one
        // trimmed of other space, is read again whole when it ends.
        const std::size_t before = static_cast<std::size_t>(trimmed.data() - line.payload.data());
        lineEvent_.reset();
        if (isJSONSpace(line.payload.substr(0, before)) && isJSONSpace(line.payload.substr(before + trimmed.size())))
            lineEvent_ = responsesEvent(*line.reading);
    }

    // What follows the last empty line is an unterminated event and is not read.
    Json finish(const EventLine&) override {
        if (failure_) throw HostError(*failure_);
        if (!result_) throw HostError("La conexión de ChatGPT se ha interrumpido antes de completar la respuesta.");
        return std::move(*result_);
    }

private:
    void endBlock() {
        const std::size_t dataLines = std::exchange(dataLines_, 0);
        if (dataLines == 0 || payload_.empty() || std::string_view(payload_) == "[DONE]") return;
        ResponsesEvent event =
            dataLines == 1 && lineEvent_ ? std::move(*lineEvent_) : responsesEvent(blockReader_.read(payload_));
        if (event.failure) {
            failure_ = std::move(event.failure);
        } else if (event.completed) {
            result_ = std::move(event.completed);
        }
    }

    std::size_t dataLines_ = 0;                // of the block being read
    std::string payload_;                      // of the block being read
    std::optional<ResponsesEvent> lineEvent_;  // the block's one data line, read as it arrived
    ProviderEventReader blockReader_;
    std::optional<Json> result_;
    std::optional<std::string> failure_;
};

class TextStreamRebuilder final : public StreamRebuilder {
public:
    explicit TextStreamRebuilder(AnswerFormat format) : format_(format) {}

    // The payload is the line as it is after "data:" (a CR before its LF
    // stays: JSON reads it as white space). Lines after the answer was marked
    // complete still count.
    void line(const EventLine& line) override {
        if (failure_ || !line.reading || line.reading->kind != PayloadKind::object) return;
        const ProviderEvent& event = line.reading->event;
        if (event.error || event.type == "error") {
            failure_ = "El proveedor ha interrumpido la respuesta.";
            return;
        }
        if (event.text) answer_ += *event.text;
        if (event.completesAnswer) complete_ = true;
        // Usage keys are merged one level deep, a later value replacing an earlier one.
        if (event.usage && event.usage->is_object())
            for (const auto& [key, value] : event.usage->items()) usage_[key] = value;
    }

    // The last line counts also without a line feed.
    Json finish(const EventLine& rest) override {
        line(rest);
        if (failure_) throw HostError(*failure_);
        if (!complete_ || answer_.empty()) throw HostError("El proveedor no ha completado la respuesta.");
        if (format_ == AnswerFormat::messages)
            return Json{{"content", Json::array({Json{{"text", std::move(answer_)}}})}, {"usage", std::move(usage_)}};
        Json part{{"text", std::move(answer_)}};
        Json candidate{{"content", Json{{"parts", Json::array({std::move(part)})}}}};
        return Json{{"candidates", Json::array({std::move(candidate)})}, {"usageMetadata", std::move(usage_)}};
    }

private:
    AnswerFormat format_;
    std::string answer_;
    bool complete_ = false;
    Json usage_ = Json::object();
    std::optional<std::string> failure_;
};

}  // namespace

std::unique_ptr<StreamRebuilder> makeStreamRebuilder(Provider provider) {
    const AnswerFormat format = providerTraits(provider).format;
    if (format == AnswerFormat::responses) return std::make_unique<ResponsesStreamRebuilder>();
    return std::make_unique<TextStreamRebuilder>(format);
}

Json rebuildStream(StreamRebuilder& rebuilder, std::string_view body) {
    EventLines lines;
    lines.append(body, [&](const EventLine& line) { rebuilder.line(line); });
    return rebuilder.finish(lines.rest());
}
