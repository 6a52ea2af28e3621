#include "providers/provider_event.h"

#include "host/json_walker.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

// Where a value sits, as far as the event reading cares.
enum class Slot {
    ignored,
    top,           // the event object
    type,          // top `type`
    code,          // top `code`
    delta,         // top `delta`
    deltaType,     // `delta`.`type`
    deltaText,     // `delta`.`text`
    candidates,    // top `candidates`
    candidate,     // an element of `candidates`
    content,       // a candidate's `content`
    finishReason,  // a candidate's `finishReason`
    parts,         // `content`.`parts`
    part,          // an element of `parts`
    partText,      // a part's `text`
    partThought,   // a part's `thought`
};

// A text of the event: a stretch of the payload, or of the reader's copies
// of the texts that held escapes.
struct Text {
    bool present = false;
    bool copied = false;
    std::size_t offset = 0;
    std::size_t size = 0;
};

// What one event has said so far. Texts are views of the payload or of the
// reader's buffers; `error` and `response` are parsed from their text, and
// `usage` and `usageMetadata` kept as theirs.
struct EventState {
    PayloadKind kind = PayloadKind::notJSON;
    Text type;
    Text code;
    Text deltaString;  // `delta` when it is text
    bool deltaObject = false;
    Text deltaType;
    Text deltaText;
    bool candidatesArray = false;
    bool candidatesAllObjects = true;
    bool candidateStop = false;  // the current candidate's `finishReason` is "STOP"
    bool someCandidateStops = false;
    std::size_t candidatePieces = 0;  // the first of the pieces the current candidate gave
    bool partsAllObjects = true;
    Text partText;
    bool partThought = false;
    std::optional<Json> error;
    std::optional<std::string_view> usage;
    std::optional<std::string_view> usageMetadata;
    std::optional<Json> response;
};

// Builds the tree of a captured value as parseJson reads it (which takes only
// an object or an array at the top), from its own walk of the text: numbers
// other than small integers, the rare case, are left to parseJson.
class TreeBuilder {
public:
    std::optional<Json> build(std::string_view text) {
        open_.clear();
        keys_.clear();
        if (!walker_.walk(text, *this)) return parseWrapped(text);
        return std::move(root_);
    }

    void start_object() { open(Json::object()); }
    JsonVisit key(std::string_view name) {
        keys_.back().assign(name);
        return JsonVisit::report;
    }
    void end_object() { close(); }
    JsonVisit start_array() {
        open(Json::array());
        return JsonVisit::report;
    }
    void end_array() { close(); }
    void string(std::string_view value, bool) { add(Json(std::string(value))); }
    void boolean(bool value) { add(Json(value)); }
    void null() { add(Json(nullptr)); }
    // As nlohmann reads it: a negative integer as signed, another as unsigned.
    void number(std::string_view text) {
        const bool negative = text.front() == '-';
        const std::string_view digits = negative ? text.substr(1) : text;
        if (digits.size() > 18 || digits.find('.') != std::string_view::npos)
            return add(std::move((*parseWrapped(text))));
        std::uint64_t value = 0;
        for (const char digit : digits) value = value * 10 + static_cast<std::uint64_t>(digit - '0');
        add(negative ? Json(-static_cast<std::int64_t>(value)) : Json(value));
    }
    bool captured(std::string_view) { return false; }  // nothing is captured here

private:
    // parseJson's reading of any value.
    static std::optional<Json> parseWrapped(std::string_view text) {
        std::string array;
        array.reserve(text.size() + 2);
        array.append(1, '[').append(text).append(1, ']');
        std::optional<Json> wrapped = parseJson(array);
        if (!wrapped) return std::nullopt;
        return std::move((*wrapped)[0]);
    }

    void open(Json container) {
        open_.push_back(std::move(container));
        keys_.emplace_back();
    }
    void close() {
        Json container = std::move(open_.back());
        open_.pop_back();
        keys_.pop_back();
        add(std::move(container));
    }
    void add(Json value) {
        if (open_.empty()) {
            root_ = std::move(value);
        } else if (open_.back().is_array()) {
            open_.back().push_back(std::move(value));
        } else {
            open_.back()[keys_.back()] = std::move(value);
        }
    }

    JsonWalker walker_;
    std::vector<Json> open_;         // the containers not yet closed
    std::vector<std::string> keys_;  // the last key of each
    Json root_;
};

// The handler of the JSON walk: follows the few paths an event is read by,
// passes over everything else, and has the values read in full captured.
class EventReader {
public:
    void start(std::string_view payload) {
        payload_ = payload;
        state_ = {};
        depth_ = 0;
        pending_ = Slot::ignored;
        copies_.clear();
        pieces_.clear();
    }

    // Fills reading with what was read.
    void result(EventReading& reading) {
        reading.kind = state_.kind;
        if (state_.kind != PayloadKind::object) {
            reading.event = {};  // nothing of an earlier event, whose texts are gone
            return;
        }
        ProviderEvent& event = reading.event;
        event.type = view(state_.type);
        event.code = view(state_.code);
        const bool candidatesReadable = state_.candidatesArray && state_.candidatesAllObjects;
        if (event.type == "response.output_text.delta") {
            event.text = view(state_.deltaString);
        } else if (event.type == "content_block_delta" && state_.deltaObject &&
                   view(state_.deltaType) == "text_delta") {
            event.text = view(state_.deltaText);
        } else if (candidatesReadable) {
            event.text = candidatesText();
        } else {
            event.text.reset();
        }
        event.completesAnswer = event.type == "message_stop" || (candidatesReadable && state_.someCandidateStops);
        event.error = std::move(state_.error);
        event.response = std::move(state_.response);
        event.usage = state_.usage ? state_.usage : state_.usageMetadata;
    }

    void start_object() {
        const Slot slot = takeSlot();
        if (depth_ == 0) {
            state_.kind = PayloadKind::object;
            return enter(Slot::top);
        }
        switch (slot) {
        case Slot::delta:
            state_.deltaObject = true;
            return enter(Slot::delta);
        case Slot::candidate:
            state_.candidateStop = false;
            state_.candidatePieces = pieces_.size();
            return enter(Slot::candidate);
        case Slot::content:
            return enter(Slot::content);
        case Slot::part:
            state_.partText = {};
            state_.partThought = false;
            return enter(Slot::part);
        default:
            return enter(Slot::ignored);
        }
    }

    JsonVisit start_array() {
        const Slot slot = takeSlot();
        if (depth_ == 0) state_.kind = PayloadKind::notObject;
        switch (slot) {
        case Slot::candidates:
            state_.candidatesArray = true;
            enter(Slot::candidates);
            return JsonVisit::report;
        case Slot::parts:
            state_.partsAllObjects = true;
            enter(Slot::parts);
            return JsonVisit::report;
        case Slot::candidate:
            state_.candidatesAllObjects = false;
            break;
        case Slot::part:
            state_.partsAllObjects = false;
            break;
        default:
            break;
        }
        enter(Slot::ignored);
        return JsonVisit::skip;
    }

    JsonVisit key(std::string_view name) {
        pending_ = slotForKey(frames_[depth_ - 1], name);
        // A key given again replaces what its earlier value said.
        switch (pending_) {
        case Slot::type:
            state_.type = {};
            break;
        case Slot::code:
            state_.code = {};
            break;
        case Slot::delta:
            state_.deltaString = {};
            state_.deltaObject = false;
            state_.deltaType = {};
            state_.deltaText = {};
            break;
        case Slot::deltaType:
            state_.deltaType = {};
            break;
        case Slot::deltaText:
            state_.deltaText = {};
            break;
        case Slot::candidates:
            state_.candidatesArray = false;
            state_.candidatesAllObjects = true;
            state_.someCandidateStops = false;
            pieces_.clear();
            break;
        case Slot::content:
        case Slot::parts:
            pieces_.resize(state_.candidatePieces);
            break;
        case Slot::finishReason:
            state_.candidateStop = false;
            break;
        case Slot::partText:
            state_.partText = {};
            break;
        case Slot::partThought:
            state_.partThought = false;
            break;
        case Slot::ignored:
            if (depth_ == 1) return captureFor(name);
            return JsonVisit::skip;
        default:
            break;
        }
        return JsonVisit::report;
    }

    void end_object() { leave(); }
    void end_array() { leave(); }

    void string(std::string_view value, bool lent) {
        switch (takeSlot()) {
        case Slot::type:
            state_.type = keep(value, lent);
            break;
        case Slot::code:
            state_.code = keep(value, lent);
            break;
        case Slot::delta:
            state_.deltaString = keep(value, lent);
            break;
        case Slot::deltaType:
            state_.deltaType = keep(value, lent);
            break;
        case Slot::deltaText:
            state_.deltaText = keep(value, lent);
            break;
        case Slot::finishReason:
            state_.candidateStop = value == "STOP";
            break;
        case Slot::partText:
            state_.partText = keep(value, lent);
            break;
        case Slot::candidate:
            state_.candidatesAllObjects = false;
            break;
        case Slot::part:
            state_.partsAllObjects = false;
            break;
        default:
            break;
        }
        if (depth_ == 0) state_.kind = PayloadKind::notJSON;
    }
    void boolean(bool value) { scalar(value); }
    void null() { scalar(false); }
    void number(std::string_view) { scalar(false); }

    // The usage is kept as its text, which the walk has checked; the rebuild
    // reads the keys of the last one that holds each.
    bool captured(std::string_view text) {
        if (usageTarget_) {
            *usageTarget_ = text;
            return true;
        }
        std::optional<Json> value = builder_.build(text);
        if (!value) return false;
        captureTarget_->emplace(std::move(*value));
        return true;
    }

private:
    static Slot slotForKey(Slot container, std::string_view name) {
        switch (container) {
        case Slot::top:
            if (name == "type") return Slot::type;
            if (name == "code") return Slot::code;
            if (name == "delta") return Slot::delta;
            if (name == "candidates") return Slot::candidates;
            return Slot::ignored;
        case Slot::delta:
            if (name == "type") return Slot::deltaType;
            if (name == "text") return Slot::deltaText;
            return Slot::ignored;
        case Slot::candidate:
            if (name == "content") return Slot::content;
            if (name == "finishReason") return Slot::finishReason;
            return Slot::ignored;
        case Slot::content:
            return name == "parts" ? Slot::parts : Slot::ignored;
        case Slot::part:
            if (name == "text") return Slot::partText;
            if (name == "thought") return Slot::partThought;
            return Slot::ignored;
        default:
            return Slot::ignored;
        }
    }

    // The values of the event read in full are captured; the rest of what
    // the top holds is passed over.
    JsonVisit captureFor(std::string_view name) {
        usageTarget_ = nullptr;
        if (name == "error") {
            captureTarget_ = &state_.error;
        } else if (name == "usage") {
            usageTarget_ = &state_.usage;
        } else if (name == "usageMetadata") {
            usageTarget_ = &state_.usageMetadata;
        } else if (name == "response") {
            captureTarget_ = &state_.response;
        } else {
            return JsonVisit::skip;
        }
        return JsonVisit::capture;
    }

    // The slot of the value that starts now: named by the last key in an
    // object, by the array itself for an element.
    Slot takeSlot() const {
        if (depth_ == 0) return Slot::top;
        const Slot container = frames_[depth_ - 1];
        if (container == Slot::candidates) return Slot::candidate;
        if (container == Slot::parts) return Slot::part;
        return pending_;
    }

    void scalar(bool value) {
        switch (takeSlot()) {
        case Slot::partThought:
            state_.partThought = value;
            break;
        case Slot::candidate:
            state_.candidatesAllObjects = false;
            break;
        case Slot::part:
            state_.partsAllObjects = false;
            break;
        default:
            break;
        }
        if (depth_ == 0) state_.kind = PayloadKind::notJSON;
    }

    // Only the paths above are reported, and an ignored container has its
    // members passed over, so few frames are ever open.
    void enter(Slot slot) { frames_[depth_++] = slot; }

    void leave() {
        const Slot slot = frames_[--depth_];
        if (slot == Slot::part && !state_.partThought && state_.partText.present) pieces_.push_back(state_.partText);
        if (slot == Slot::parts && !state_.partsAllObjects) pieces_.resize(state_.candidatePieces);
        if (slot == Slot::candidate) state_.someCandidateStops |= state_.candidateStop;
    }

    Text keep(std::string_view value, bool lent) {
        if (!lent) return {true, false, static_cast<std::size_t>(value.data() - payload_.data()), value.size()};
        const std::size_t offset = copies_.size();
        copies_.append(value);
        return {true, true, offset, value.size()};
    }

    std::optional<std::string_view> view(const Text& text) const {
        if (!text.present) return std::nullopt;
        return (text.copied ? std::string_view(copies_) : payload_).substr(text.offset, text.size);
    }

    // The candidates' texts: a view of the payload when one piece is all, as
    // with the events providers send, else joined.
    std::string_view candidatesText() {
        if (pieces_.size() == 1) return *view(pieces_[0]);
        joined_.clear();
        for (const Text& piece : pieces_) joined_ += *view(piece);
        return joined_;
    }

    std::array<Slot, 8> frames_{};  // the containers open around the value being read
    std::size_t depth_ = 0;
    Slot pending_ = Slot::ignored;
    std::optional<Json>* captureTarget_ = nullptr;
    std::optional<std::string_view>* usageTarget_ = nullptr;  // when a usage is captured
    TreeBuilder builder_;
    std::string_view payload_;
    EventState state_;
    std::string copies_;        // the texts that held escapes
    std::vector<Text> pieces_;  // the texts of the candidates' parts, in order
    std::string joined_;
};

// The reading of an event from its parsed tree, for the payloads the plain
// walk gives up on. The texts are views of the tree, of strings that are not
// moved out of it, of joined, or of usage (the usage written out again, which
// parseJson reads back as the same value: it keeps numbers as their text).
void readTree(Json& tree, std::string& joined, std::string& usage, EventReading& reading) {
    reading = {};
    if (!tree.is_object()) {
        reading.kind = PayloadKind::notObject;
        return;
    }
    reading.kind = PayloadKind::object;
    ProviderEvent& event = reading.event;
    const auto text = [](const Json& object, std::string_view key) -> std::optional<std::string_view> {
        const auto it = object.find(key);
        if (it == object.end() || !it->is_string()) return std::nullopt;
        return std::string_view(it->get_ref<const std::string&>());
    };
    event.type = text(tree, "type");
    event.code = text(tree, "code");
    const auto candidates = tree.find("candidates");
    const bool candidatesReadable = candidates != tree.end() && candidates->is_array() &&
                                    std::all_of(candidates->begin(), candidates->end(),
                                                [](const Json& candidate) { return candidate.is_object(); });
    if (event.type == "response.output_text.delta") {
        event.text = text(tree, "delta");
    } else if (const Json* delta = objectValue(tree, "delta");
               event.type == "content_block_delta" && delta && text(*delta, "type") == "text_delta") {
        event.text = text(*delta, "text");
    } else if (candidatesReadable) {
        joined.clear();
        for (const Json& candidate : *candidates) {
            const Json* content = objectValue(candidate, "content");
            if (!content) continue;
            for (const Json* part : objectListValue(*content, "parts")) {
                if (boolValue(*part, "thought") == true) continue;
                if (const std::optional<std::string_view> partText = text(*part, "text")) joined += *partText;
            }
        }
        event.text = joined;
    }
    event.completesAnswer = event.type == "message_stop";
    if (candidatesReadable)
        for (const Json& candidate : *candidates) event.completesAnswer |= text(candidate, "finishReason") == "STOP";
    const auto take = [&tree](std::string_view key) -> std::optional<Json> {
        const auto it = tree.find(key);
        if (it == tree.end()) return std::nullopt;
        return std::move(*it);
    };
    event.error = take("error");
    event.response = take("response");
    const auto usageValue = tree.find(tree.contains("usage") ? "usage" : "usageMetadata");
    if (usageValue != tree.end()) {
        usage = serializeJson(*usageValue);
        event.usage = usage;
    }
}

}  // namespace

struct ProviderEventReader::Buffers {
    EventReader reader;
    JsonWalker walker;
    Json tree;
    std::string joined;
    std::string usage;
    EventReading reading;
};

ProviderEventReader::ProviderEventReader() : buffers_(std::make_unique<Buffers>()) {}
ProviderEventReader::~ProviderEventReader() = default;

const EventReading& ProviderEventReader::read(std::string_view payload) {
    Buffers& b = *buffers_;
    b.reader.start(payload);
    if (b.walker.walk(payload, b.reader)) {
        b.reader.result(b.reading);
        return b.reading;
    }
    // parseJson has the last word on the rest. A NUL byte is never part of
    // JSON text (nlohmann's reader takes one for the end of its input).
    std::optional<Json> tree = payload.find('\0') == std::string_view::npos ? parseJson(payload) : std::nullopt;
    if (!tree) {
        b.reading = {};
        return b.reading;
    }
    b.tree = std::move(*tree);
    readTree(b.tree, b.joined, b.usage, b.reading);
    return b.reading;
}
