#include "providers/provider_stream.h"

#include "host/host_error.h"
#include "host/json_walker.h"
#include "host/unicode_text.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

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

bool startsNumber(char c) { return c == '-' || (c >= '0' && c <= '9'); }
bool inNumber(char c) { return startsNumber(c) || c == '.' || c == 'e' || c == 'E' || c == '+'; }

// The bytes of word equal to byte, each marked by its high bit and no other
// (no carry crosses a byte).
uint64_t bytesEqual(uint64_t word, char byte) {
    constexpr uint64_t kOnes = 0x0101010101010101;
    constexpr uint64_t kLowBits = 0x7F7F7F7F7F7F7F7F;
    const uint64_t x = word ^ (kOnes * static_cast<unsigned char>(byte));
    return ~(((x & kLowBits) + kLowBits) | x | kLowBits);
}

// True when two JSON texts differ at most in the numbers outside their
// strings: then the two objects have the same keys. False is always safe
// (the caller then reads both), so a number that differs in its form may
// count as a difference. Equal stretches without a backslash are compared
// eight bytes at a time, their quotes counted.
bool sameButNumbers(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    bool inString = false;
    for (;;) {
        for (; i + 8 <= a.size() && j + 8 <= b.size(); i += 8, j += 8) {
            uint64_t wordA, wordB;
            std::memcpy(&wordA, a.data() + i, 8);
            std::memcpy(&wordB, b.data() + j, 8);
            if (wordA != wordB || bytesEqual(wordA, '\\')) break;
            inString ^= (std::popcount(bytesEqual(wordA, '"')) & 1) != 0;
        }
        if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
        if (!inString && startsNumber(a[i]) && startsNumber(b[j])) {
            while (i < a.size() && inNumber(a[i])) ++i;
            while (j < b.size() && inNumber(b[j])) ++j;
            continue;
        }
        if (a[i] != b[j]) return false;
        if (inString && a[i] == '\\') {
            ++i;
            ++j;
            if (i == a.size() || j == b.size() || a[i] != b[j]) return false;
        } else if (a[i] == '"') {
            inString = !inString;
        }
        ++i;
        ++j;
    }
}

// The usage objects of a text stream merged one level deep, a later value
// replacing an earlier one under the same key. Most streams send the same
// keys in every event: an object is read into the merge only once a later
// one does not replace all of its keys, and the merged object is built once,
// at the end.
class UsageMerge {
public:
    // The JSON text of one event's usage; a value that is not an object is
    // passed over.
    void add(std::string_view usage) {
        if (!usage.starts_with('{')) return;
        if (!sameButNumbers(last_, usage)) takeLast();
        last_.assign(usage);
    }

    Json result() {
        takeLast();
        Json usage = Json::object();
        std::string array;
        for (const Member& member : members_) {
            // parseJson takes only an object or an array at the top.
            array.assign(1, '[').append(member.value).append(1, ']');
            usage[member.key] = std::move(parseJson(array).value()[0]);
        }
        return usage;
    }

    // The handler of the walk over one usage object: its keys, and their values captured.
    void start_object() {}
    JsonVisit key(std::string_view name) {
        key_.assign(name);
        return JsonVisit::capture;
    }
    void end_object() {}
    JsonVisit start_array() { return JsonVisit::skip; }
    void end_array() {}
    void string(std::string_view, bool) {}
    void boolean(bool) {}
    void null() {}
    void number(std::string_view) {}
    bool captured(std::string_view value) {
        assign(key_, value);
        return true;
    }

private:
    struct Member {
        std::string key;
        std::string value;  // JSON text
    };

    // The members of the last object, after those of the ones before it.
    void takeLast() {
        if (last_.empty()) return;
        // A form the walk leaves to parseJson: the parsed members are taken
        // (after any the walk took), each written out again.
        if (!walker_.walk(last_, *this))
            if (const std::optional<Json> parsed = parseJson(last_))
                for (const auto& [key, value] : parsed->items()) assign(key, serializeJson(value));
        last_.clear();
    }

    void assign(std::string_view key, std::string_view value) {
        for (Member& member : members_) {
            if (member.key == key) {
                member.value.assign(value);
                return;
            }
        }
        members_.push_back({std::string(key), std::string(value)});
    }

    std::string last_;  // the text of the last object, not yet taken
    JsonWalker walker_;
    std::string key_;
    std::vector<Member> members_;  // in the order the keys first came; few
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
        if (event.usage) usage_.add(*event.usage);
    }

    // The last line counts also without a line feed.
    Json finish(const EventLine& rest) override {
        line(rest);
        if (failure_) throw HostError(*failure_);
        if (!complete_ || answer_.empty()) throw HostError("El proveedor no ha completado la respuesta.");
        if (format_ == AnswerFormat::messages)
            return Json{{"content", Json::array({Json{{"text", std::move(answer_)}}})}, {"usage", usage_.result()}};
        Json part{{"text", std::move(answer_)}};
        Json candidate{{"content", Json{{"parts", Json::array({std::move(part)})}}}};
        return Json{{"candidates", Json::array({std::move(candidate)})}, {"usageMetadata", usage_.result()}};
    }

private:
    AnswerFormat format_;
    std::string answer_;
    bool complete_ = false;
    UsageMerge usage_;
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
