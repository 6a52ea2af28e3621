#include "providers/provider_event.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Where a value sits, as far as the event reading cares.
enum class Slot {
    ignored,
    top,            // the event object
    type,           // top `type`
    error,          // top `error`
    delta,          // top `delta`
    deltaType,      // `delta`.`type`
    deltaText,      // `delta`.`text`
    candidates,     // top `candidates`
    candidate,      // an element of `candidates`
    content,        // a candidate's `content`
    finishReason,   // a candidate's `finishReason`
    parts,          // `content`.`parts`
    part,           // an element of `parts`
    partText,       // a part's `text`
    partThought,    // a part's `thought`
    usage,          // top `usage`
    usageMetadata,  // top `usageMetadata`
};

struct Candidate {
    std::string text;
    bool stop = false;
};

// A nlohmann SAX handler that follows the few paths an event is read by and
// skips everything else; `usage` values are built whole.
class EventReader {
public:
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;

    EventReading result() {
        EventReading reading;
        reading.kind = topKind_;
        if (topKind_ != PayloadKind::object) return reading;
        ProviderEvent& event = reading.event;
        event.type = type_;
        event.hasError = hasError_;
        const bool candidatesReadable = candidatesArray_ && candidatesAllObjects_;
        if (type_ == "response.output_text.delta") {
            event.text = deltaString_;
        } else if (type_ == "content_block_delta" && deltaObject_ && deltaType_ == "text_delta") {
            event.text = deltaText_;
        } else if (candidatesReadable) {
            std::string text;
            for (const Candidate& candidate : candidates_) text += candidate.text;
            event.text = std::move(text);
        }
        event.completesAnswer = type_ == "message_stop";
        if (candidatesReadable)
            for (const Candidate& candidate : candidates_) event.completesAnswer |= candidate.stop;
        if (usage_) {
            event.usage = std::move(usage_);
        } else if (usageMetadata_) {
            event.usage = std::move(usageMetadata_);
        }
        return reading;
    }

    bool null() { return scalar(Json(nullptr)); }
    bool boolean(bool value) { return scalar(Json(value)); }
    bool number_integer(number_integer_t value) { return scalar(Json(value)); }
    bool number_unsigned(number_unsigned_t value) { return scalar(Json(value)); }
    bool number_float(number_float_t value, const string_t&) { return scalar(Json(value)); }
    bool binary(binary_t&) { return scalar(Json()); }

    bool string(string_t& value) {
        if (building()) return buildValue(Json(std::move(value)));
        switch (takeSlot()) {
        case Slot::type:
            type_ = std::move(value);
            break;
        case Slot::delta:
            deltaString_ = std::move(value);
            break;
        case Slot::deltaType:
            deltaType_ = std::move(value);
            break;
        case Slot::deltaText:
            deltaText_ = std::move(value);
            break;
        case Slot::finishReason:
            if (value == "STOP") candidates_.back().stop = true;
            break;
        case Slot::partText:
            partText_ = std::move(value);
            break;
        case Slot::usage:
        case Slot::usageMetadata:
            return scalar(Json(std::move(value)));
        case Slot::candidate:
            candidatesAllObjects_ = false;
            break;
        case Slot::part:
            partsAllObjects_ = false;
            break;
        default:
            break;
        }
        if (frames_.empty()) topKind_ = PayloadKind::notJSON;
        return true;
    }

    bool start_object(std::size_t) {
        if (tooDeep()) return false;
        if (building()) return buildContainer(Json::object());
        const Slot slot = takeSlot();
        if (frames_.empty()) {
            topKind_ = PayloadKind::object;
            return enter(Slot::top, false);
        }
        switch (slot) {
        case Slot::delta:
            deltaObject_ = true;
            return enter(Slot::delta, false);
        case Slot::candidate:
            candidates_.emplace_back();
            return enter(Slot::candidate, false);
        case Slot::content:
            return enter(Slot::content, false);
        case Slot::part:
            partText_.reset();
            partThought_ = false;
            return enter(Slot::part, false);
        case Slot::usage:
        case Slot::usageMetadata:
            return startBuilding(slot, Json::object());
        default:
            return enter(Slot::ignored, false);
        }
    }

    bool start_array(std::size_t) {
        if (tooDeep()) return false;
        if (building()) return buildContainer(Json::array());
        const Slot slot = takeSlot();
        if (frames_.empty()) {
            topKind_ = PayloadKind::notObject;
            return enter(Slot::ignored, true);
        }
        switch (slot) {
        case Slot::candidates:
            candidatesArray_ = true;
            return enter(Slot::candidates, true);
        case Slot::parts:
            partsText_.clear();
            partsAllObjects_ = true;
            return enter(Slot::parts, true);
        case Slot::candidate:
            candidatesAllObjects_ = false;
            return enter(Slot::ignored, true);
        case Slot::part:
            partsAllObjects_ = false;
            return enter(Slot::ignored, true);
        case Slot::usage:
        case Slot::usageMetadata:
            return startBuilding(slot, Json::array());
        default:
            return enter(Slot::ignored, true);
        }
    }

    bool key(string_t& name) {
        if (building()) {
            builtKeys_.back() = std::move(name);
            return true;
        }
        pending_ = slotForKey(frames_.back().slot, name);
        // A key given again replaces what its earlier value said.
        switch (pending_) {
        case Slot::type:
            type_.reset();
            break;
        case Slot::error:
            hasError_ = true;
            break;
        case Slot::delta:
            deltaString_.reset();
            deltaObject_ = false;
            deltaType_.reset();
            deltaText_.reset();
            break;
        case Slot::deltaType:
            deltaType_.reset();
            break;
        case Slot::deltaText:
            deltaText_.reset();
            break;
        case Slot::candidates:
            candidatesArray_ = false;
            candidatesAllObjects_ = true;
            candidates_.clear();
            break;
        case Slot::content:
        case Slot::parts:
            candidates_.back().text.clear();
            break;
        case Slot::finishReason:
            candidates_.back().stop = false;
            break;
        case Slot::partText:
            partText_.reset();
            break;
        case Slot::partThought:
            partThought_ = false;
            break;
        case Slot::usage:
            usage_.reset();
            break;
        case Slot::usageMetadata:
            usageMetadata_.reset();
            break;
        default:
            break;
        }
        return true;
    }

    bool end_object() { return leave(); }
    bool end_array() { return leave(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        topKind_ = PayloadKind::notJSON;
        return false;
    }

private:
    static Slot slotForKey(Slot container, const string_t& name) {
        switch (container) {
        case Slot::top:
            if (name == "type") return Slot::type;
            if (name == "error") return Slot::error;
            if (name == "delta") return Slot::delta;
            if (name == "candidates") return Slot::candidates;
            if (name == "usage") return Slot::usage;
            if (name == "usageMetadata") return Slot::usageMetadata;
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

    // The slot of the value that starts now: named by the last key in an
    // object, by the array itself for an element.
    Slot takeSlot() {
        if (frames_.empty()) return Slot::top;
        const Frame& frame = frames_.back();
        if (!frame.array) return pending_;
        if (frame.slot == Slot::candidates) return Slot::candidate;
        if (frame.slot == Slot::parts) return Slot::part;
        return Slot::ignored;
    }

    bool scalar(Json value) {
        if (building()) return buildValue(std::move(value));
        switch (takeSlot()) {
        case Slot::partThought:
            partThought_ = value.is_boolean() && value.get<bool>();
            break;
        case Slot::usage:
            usage_ = std::move(value);
            break;
        case Slot::usageMetadata:
            usageMetadata_ = std::move(value);
            break;
        case Slot::candidate:
            candidatesAllObjects_ = false;
            break;
        case Slot::part:
            partsAllObjects_ = false;
            break;
        default:
            break;
        }
        if (frames_.empty()) topKind_ = PayloadKind::notJSON;
        return true;
    }

    // A container that would nest deeper than kMaxJsonDepth: the payload is
    // refused as parseJson refuses it.
    bool tooDeep() {
        if (frames_.size() + built_.size() < kMaxJsonDepth) return false;
        topKind_ = PayloadKind::notJSON;
        return true;
    }

    bool enter(Slot slot, bool array) {
        frames_.push_back({slot, array});
        return true;
    }

    bool leave() {
        if (building()) return finishBuiltContainer();
        const Slot slot = frames_.back().slot;
        frames_.pop_back();
        if (slot == Slot::part && !partThought_ && partText_) partsText_ += *partText_;
        if (slot == Slot::parts) candidates_.back().text = partsAllObjects_ ? partsText_ : std::string();
        return true;
    }

    // Containers being built whole (a `usage` value).
    bool building() const { return !built_.empty(); }

    bool startBuilding(Slot slot, Json container) {
        buildingSlot_ = slot;
        built_.push_back(std::move(container));
        builtKeys_.emplace_back();
        return true;
    }

    // A container inside a value being built goes into its parent when it ends.
    bool buildContainer(Json container) {
        built_.push_back(std::move(container));
        builtKeys_.emplace_back();
        return true;
    }

    bool finishBuiltContainer() {
        Json container = std::move(built_.back());
        built_.pop_back();
        builtKeys_.pop_back();
        if (building()) return buildValue(std::move(container));
        (buildingSlot_ == Slot::usage ? usage_ : usageMetadata_) = std::move(container);
        return true;
    }

    bool buildValue(Json value) {
        Json& parent = built_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
        } else {
            parent[builtKeys_.back()] = std::move(value);
        }
        return true;
    }

    struct Frame {
        Slot slot;
        bool array;
    };

    std::vector<Frame> frames_;
    Slot pending_ = Slot::ignored;

    PayloadKind topKind_ = PayloadKind::notJSON;
    std::optional<std::string> type_;
    bool hasError_ = false;
    std::optional<std::string> deltaString_;
    bool deltaObject_ = false;
    std::optional<std::string> deltaType_;
    std::optional<std::string> deltaText_;
    bool candidatesArray_ = false;
    bool candidatesAllObjects_ = true;
    std::vector<Candidate> candidates_;
    std::string partsText_;
    bool partsAllObjects_ = true;
    std::optional<std::string> partText_;
    bool partThought_ = false;
    std::optional<Json> usage_;
    std::optional<Json> usageMetadata_;

    std::vector<Json> built_;
    std::vector<std::string> builtKeys_;
    Slot buildingSlot_ = Slot::ignored;
};


// Walks JSON text of the plain form providers write (no odd escapes, small
// integers only) and reports it to a SAX handler exactly as nlohmann's parser
// would. It gives up, returning false with part of the text possibly
// reported, at anything outside that form or anything malformed; the caller
// then reads the text again with nlohmann's parser, which has the last word.
class PlainJsonWalker {
public:
    explicit PlainJsonWalker(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

    template <typename Handler>
    bool walk(Handler& handler) {
        std::vector<char> open;  // '{' or '[' of each container not yet closed
        std::string text;
        for (;;) {
            // A value.
            skipSpace();
            if (at_ == end_) return false;
            const char c = *at_;
            if (c == '{' || c == '[') {
                ++at_;
                skipSpace();
                if (c == '{') {
                    if (!handler.start_object(std::size_t(-1))) return false;
                    if (at_ != end_ && *at_ == '}') {
                        ++at_;
                        handler.end_object();
                    } else {
                        open.push_back('{');
                        if (!readKey(handler, text)) return false;
                        continue;
                    }
                } else {
                    if (!handler.start_array(std::size_t(-1))) return false;
                    if (at_ != end_ && *at_ == ']') {
                        ++at_;
                        handler.end_array();
                    } else {
                        open.push_back('[');
                        continue;
                    }
                }
            } else if (c == '"') {
                if (!readString(text)) return false;
                handler.string(text);
            } else if (!readScalar(handler)) {
                return false;
            }
            // What follows a value: the end, or the container's next member or its end.
            for (;;) {
                skipSpace();
                if (open.empty()) return at_ == end_;
                if (at_ == end_) return false;
                const char next = *at_++;
                if (next == ',') {
                    if (open.back() == '{' && !readKey(handler, text)) return false;
                    break;
                }
                if (next != (open.back() == '{' ? '}' : ']')) return false;
                open.back() == '{' ? handler.end_object() : handler.end_array();
                open.pop_back();
            }
        }
    }

private:
    void skipSpace() {
        while (at_ != end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) ++at_;
    }

    template <typename Handler>
    bool readKey(Handler& handler, std::string& text) {
        skipSpace();
        if (at_ == end_ || *at_ != '"' || !readString(text)) return false;
        handler.key(text);
        skipSpace();
        if (at_ == end_ || *at_ != ':') return false;
        ++at_;
        return true;
    }

    static bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

    // The length of the well-formed UTF-8 sequence (RFC 3629) that starts at
    // the lead byte, or 0.
    std::size_t sequenceLength() const {
        const auto* s = reinterpret_cast<const unsigned char*>(at_);
        const std::size_t left = static_cast<std::size_t>(end_ - at_);
        const unsigned char lead = s[0];
        if (lead >= 0xC2 && lead <= 0xDF) return left >= 2 && isContinuation(s[1]) ? 2 : 0;
        if (lead >= 0xE0 && lead <= 0xEF) {
            if (left < 3 || !isContinuation(s[1]) || !isContinuation(s[2])) return 0;
            if (lead == 0xE0 && s[1] < 0xA0) return 0;  // overlong
            if (lead == 0xED && s[1] > 0x9F) return 0;  // surrogate
            return 3;
        }
        if (lead >= 0xF0 && lead <= 0xF4) {
            if (left < 4 || !isContinuation(s[1]) || !isContinuation(s[2]) || !isContinuation(s[3])) return 0;
            if (lead == 0xF0 && s[1] < 0x90) return 0;  // overlong
            if (lead == 0xF4 && s[1] > 0x8F) return 0;  // beyond U+10FFFF
            return 4;
        }
        return 0;
    }

    static int hexDigit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Four hex digits after "\u", or -1.
    int32_t readCodeUnit() {
        if (end_ - at_ < 4) return -1;
        int32_t unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexDigit(*at_++);
            if (digit < 0) return -1;
            unit = unit * 16 + digit;
        }
        return unit;
    }

    static void appendUTF8(std::string& text, uint32_t c) {
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else if (c < 0x800) {
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            text += static_cast<char>(0xE0 | (c >> 12));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            text += static_cast<char>(0xF0 | (c >> 18));
            text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }

    bool readEscape(std::string& text) {
        if (at_ == end_) return false;
        switch (*at_++) {
        case '"': text += '"'; return true;
        case '\\': text += '\\'; return true;
        case '/': text += '/'; return true;
        case 'b': text += '\b'; return true;
        case 'f': text += '\f'; return true;
        case 'n': text += '\n'; return true;
        case 'r': text += '\r'; return true;
        case 't': text += '\t'; return true;
        case 'u': break;
        default: return false;
        }
        const int32_t unit = readCodeUnit();
        if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
        if (unit < 0xD800 || unit > 0xDBFF) {
            appendUTF8(text, static_cast<uint32_t>(unit));
            return true;
        }
        if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u') return false;
        at_ += 2;
        const int32_t low = readCodeUnit();
        if (low < 0xDC00 || low > 0xDFFF) return false;
        appendUTF8(text, 0x10000 + ((static_cast<uint32_t>(unit) - 0xD800) << 10) + (static_cast<uint32_t>(low) - 0xDC00));
        return true;
    }

    // A string from its opening quote; text receives its decoded value.
    bool readString(std::string& text) {
        text.clear();
        ++at_;
        for (;;) {
            const char* run = at_;
            while (at_ != end_) {
                const auto byte = static_cast<unsigned char>(*at_);
                if (byte < 0x20 || byte >= 0x80 || byte == '"' || byte == '\\') break;
                ++at_;
            }
            text.append(run, at_);
            if (at_ == end_) return false;
            const auto byte = static_cast<unsigned char>(*at_);
            if (byte == '"') {
                ++at_;
                return true;
            }
            if (byte == '\\') {
                ++at_;
                if (!readEscape(text)) return false;
                continue;
            }
            const std::size_t length = byte >= 0x80 ? sequenceLength() : 0;
            if (length == 0) return false;
            text.append(at_, length);
            at_ += length;
        }
    }

    // true, false, null, or an integer of at most 18 digits.
    template <typename Handler>
    bool readScalar(Handler& handler) {
        const std::size_t left = static_cast<std::size_t>(end_ - at_);
        if (left >= 4 && std::string_view(at_, 4) == "true") {
            at_ += 4;
            handler.boolean(true);
            return true;
        }
        if (left >= 5 && std::string_view(at_, 5) == "false") {
            at_ += 5;
            handler.boolean(false);
            return true;
        }
        if (left >= 4 && std::string_view(at_, 4) == "null") {
            at_ += 4;
            handler.null();
            return true;
        }
        const bool negative = *at_ == '-';
        if (negative) ++at_;
        const char* digits = at_;
        while (at_ != end_ && *at_ >= '0' && *at_ <= '9') ++at_;
        const std::size_t count = static_cast<std::size_t>(at_ - digits);
        if (count == 0 || count > 18 || (count > 1 && digits[0] == '0')) return false;
        if (at_ != end_ && (*at_ == '.' || *at_ == 'e' || *at_ == 'E')) return false;
        uint64_t value = 0;
        for (const char* d = digits; d != at_; ++d) value = value * 10 + static_cast<uint64_t>(*d - '0');
        if (negative) {
            handler.number_integer(-static_cast<int64_t>(value));
        } else {
            handler.number_unsigned(value);
        }
        return true;
    }

    const char* at_;
    const char* end_;
};

}  // namespace

EventReading readProviderEvent(std::string_view payload) {
    {
        EventReader reader;
        if (PlainJsonWalker(payload).walk(reader)) return reader.result();
    }
    EventReader reader;
    if (!Json::sax_parse(payload.begin(), payload.end(), &reader)) return {};
    return reader.result();
}
