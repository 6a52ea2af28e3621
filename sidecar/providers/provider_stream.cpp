#include "providers/provider_stream.h"

#include "host/host_error.h"
#include "providers/provider_event.h"
#include "host/unicode_text.h"

namespace {

constexpr std::string_view kDataField = "data:";

// Cuts appended bytes into lines at each line feed; a line is handed over
// without its line feed, as raw bytes.
class LineCutter {
public:
    template <typename LineHandler>
    void append(std::string_view bytes, LineHandler&& handle) {
        pending_.append(bytes);
        std::size_t start = 0;
        for (std::size_t feed; (feed = pending_.find('\n', start)) != std::string::npos; start = feed + 1)
            handle(std::string_view(pending_).substr(start, feed - start));
        pending_.erase(0, start);
    }
    // The bytes after the last line feed.
    std::string_view rest() const { return pending_; }

private:
    std::string pending_;
};

// The error object of a failed Responses stream: the `error` of the event's
// `response`, else the event's own `error`, else the event itself.
const Json& responsesStreamError(const Json& event) {
    if (const Json* response = objectValue(event, "response"))
        if (const Json* error = objectValue(*response, "error")) return *error;
    if (const Json* error = objectValue(event, "error")) return *error;
    return event;
}

std::string responsesStreamFailure(const Json& event) {
    const std::optional<std::string> code = stringValue(responsesStreamError(event), "code");
    if (code == "subscription_sharing_usage_limit_exceeded")
        return "Has alcanzado el límite de tu plan para esta aplicación. Revisa el uso en Configuración de ChatGPT.";
    if (code == "subscription_sharing_usage_unavailable")
        return "El uso de tu plan no está disponible para esta aplicación. Revisa sus permisos en ChatGPT.";
    return "ChatGPT no ha completado la respuesta. Inténtalo de nuevo.";
}

class ResponsesStreamRebuilder final : public StreamRebuilder {
public:
    void append(std::string_view bytes) override {
        if (failure_) return;
        lines_.append(bytes, [this](std::string_view line) { readLine(line); });
    }

    Json finish() override {
        // What follows the last empty line is an unterminated event and is not read.
        if (failure_) throw HostError(*failure_);
        if (!result_) throw HostError("La conexión de ChatGPT se ha interrumpido antes de completar la respuesta.");
        return std::move(*result_);
    }

private:
    // One line with its CR LF read as LF. An empty line ends the block; the
    // payload of a block is its "data:" lines, each without the field name
    // and trimmed of horizontal space, joined with LF.
    void readLine(std::string_view line) {
        if (failure_) return;
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty()) return endBlock();
        if (!line.starts_with(kDataField)) return;
        if (blockHasData_) payload_ += '\n';
        payload_ += trimHorizontalSpace(decodeUTF8Lossy(line.substr(kDataField.size())));
        blockHasData_ = true;
    }

    void endBlock() {
        const std::string payload = std::move(payload_);
        payload_.clear();
        blockHasData_ = false;
        if (payload.empty() || payload == "[DONE]") return;
        readEvent(payload);
    }

    void readEvent(const std::string& payload) {
        const EventReading reading = readProviderEvent(payload);
        if (reading.kind == PayloadKind::notJSON) {
            failure_ = kGenericFailure;
            return;
        }
        const std::optional<std::string>& type = reading.event.type;
        if (!type) {
            failure_ = "La respuesta de ChatGPT no es válida.";
            return;
        }
        const bool completed = *type == "response.completed";
        const bool failed = *type == "error" || *type == "response.failed" || *type == "response.incomplete";
        if (!completed && !failed) return;
        // Only these few events are read whole.
        const std::optional<Json> event = parseJson(payload);
        if (!event) {
            failure_ = kGenericFailure;
            return;
        }
        if (failed) {
            failure_ = responsesStreamFailure(*event);
            return;
        }
        if (const Json* response = objectValue(*event, "response")) result_ = *response;
    }

    LineCutter lines_;
    std::string payload_;
    bool blockHasData_ = false;
    std::optional<Json> result_;
    std::optional<std::string> failure_;
};

class TextStreamRebuilder final : public StreamRebuilder {
public:
    explicit TextStreamRebuilder(std::string provider) : provider_(std::move(provider)) {}

    void append(std::string_view bytes) override {
        if (failure_) return;
        lines_.append(bytes, [this](std::string_view line) { readLine(line); });
    }

    Json finish() override {
        readLine(lines_.rest());
        if (failure_) throw HostError(*failure_);
        if (!complete_ || answer_.empty()) throw HostError("El proveedor no ha completado la respuesta.");
        if (provider_ == "anthropic")
            return Json{{"content", Json::array({Json{{"text", answer_}}})}, {"usage", std::move(usage_)}};
        Json part{{"text", answer_}};
        Json candidate{{"content", Json{{"parts", Json::array({part})}}}};
        return Json{{"candidates", Json::array({candidate})}, {"usageMetadata", std::move(usage_)}};
    }

private:
    // One line as it is (a CR before its LF stays: JSON reads it as white
    // space). Lines after the answer was marked complete still count.
    void readLine(std::string_view line) {
        if (failure_ || !line.starts_with(kDataField)) return;
        const EventReading reading = readProviderEvent(decodeUTF8Lossy(line.substr(kDataField.size())));
        if (reading.kind != PayloadKind::object) return;
        const ProviderEvent& event = reading.event;
        if (event.hasError || event.type == "error") {
            failure_ = "El proveedor ha interrumpido la respuesta.";
            return;
        }
        if (event.text) answer_ += *event.text;
        if (event.completesAnswer) complete_ = true;
        // Usage keys are merged one level deep, a later value replacing an earlier one.
        if (event.usage && event.usage->is_object())
            for (const auto& [key, value] : event.usage->items()) usage_[key] = value;
    }

    std::string provider_;
    LineCutter lines_;
    std::string answer_;
    bool complete_ = false;
    Json usage_ = Json::object();
    std::optional<std::string> failure_;
};

}  // namespace

std::unique_ptr<StreamRebuilder> makeResponsesStreamRebuilder() { return std::make_unique<ResponsesStreamRebuilder>(); }

std::unique_ptr<StreamRebuilder> makeTextStreamRebuilder(const std::string& provider) {
    return std::make_unique<TextStreamRebuilder>(provider);
}

std::unique_ptr<StreamRebuilder> makeStreamRebuilder(const std::string& provider) {
    if (provider == "openai") return makeResponsesStreamRebuilder();
    return makeTextStreamRebuilder(provider);
}

Json rebuildResponsesStream(std::string_view body) {
    auto rebuilder = makeResponsesStreamRebuilder();
    rebuilder->append(body);
    return rebuilder->finish();
}

Json rebuildTextStream(std::string_view body, const std::string& provider) {
    auto rebuilder = makeTextStreamRebuilder(provider);
    rebuilder->append(body);
    return rebuilder->finish();
}
