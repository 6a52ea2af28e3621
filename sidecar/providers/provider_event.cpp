#include "providers/provider_event.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Where a value sits, as far as the event reading cares.
enum class Slot {
    ignored,
    top,            // the event object
    type,           // top `type`
    code,           // top `code`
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
    error,          // top `error`, built whole
    usage,          // top `usage`, built whole
    usageMetadata,  // top `usageMetadata`, built whole
    response,       // top `response`, built whole
};

bool isBuiltWhole(Slot slot) {
    return slot == Slot::error || slot == Slot::usage || slot == Slot::usageMetadata || slot == Slot::response;
}

// A text value that may be absent: a view of the payload when the JSON text
// holds it as it is, which is the common case, else of the slot's own copy,
// whose buffer is kept for the next event.
struct TextSlot {
    std::string_view text;
    std::string copy;
    bool present = false;

    void assign(std::string_view value, bool inPayload) {
        if (inPayload) {
            text = value;
        } else {
            copy.assign(value);
            text = copy;
        }
        present = true;
    }
    void reset() { present = false; }
    bool is(std::string_view value) const { return present && text == value; }
    std::optional<std::string_view> view() const { return present ? std::optional(text) : std::nullopt; }
};

struct Candidate {
    std::string text;
    bool stop = false;
};

// A handler of the plain walk below that follows the few paths an event is read by and
// skips everything else; `error`, `usage`, `usageMetadata` and `response`
// values are built whole. One reader serves many events: start() readies it
// for the next one.
class EventReader {
public:
    void start(std::string_view payload) {
        payload_ = payload;
        depth_ = 0;
        pending_ = Slot::ignored;
        topKind_ = PayloadKind::notJSON;
        type_.reset();
        code_.reset();
        deltaString_.reset();
        deltaObject_ = false;
        deltaType_.reset();
        deltaText_.reset();
        candidatesArray_ = false;
        candidatesAllObjects_ = true;
        candidateCount_ = 0;
        partsText_.clear();
        partsAllObjects_ = true;
        partText_.reset();
        partThought_ = false;
        error_.reset();
        usage_.reset();
        usageMetadata_.reset();
        response_.reset();
        built_.clear();
        builtKeys_.clear();
        builtTarget_ = nullptr;
    }

    // Fills reading with what was read.
    void result(EventReading& reading) {
        reading.kind = topKind_;
        if (topKind_ != PayloadKind::object) {
            reading.event = {};  // nothing of an earlier event, whose texts are gone
            return;
        }
        ProviderEvent& event = reading.event;
        event.type = type_.view();
        event.code = code_.view();
        const bool candidatesReadable = candidatesArray_ && candidatesAllObjects_;
        if (type_.is("response.output_text.delta")) {
            event.text = deltaString_.view();
        } else if (type_.is("content_block_delta") && deltaObject_ && deltaType_.is("text_delta")) {
            event.text = deltaText_.view();
        } else if (candidatesReadable) {
            candidatesText_.clear();
            for (std::size_t i = 0; i < candidateCount_; ++i) candidatesText_ += candidates_[i].text;
            event.text = candidatesText_;
        } else {
            event.text.reset();
        }
        event.completesAnswer = type_.is("message_stop");
        if (candidatesReadable)
            for (std::size_t i = 0; i < candidateCount_; ++i) event.completesAnswer |= candidates_[i].stop;
        event.error = std::move(error_);
        event.response = std::move(response_);
        if (usage_) {
            event.usage = std::move(usage_);
        } else {
            event.usage = std::move(usageMetadata_);
        }
    }

    bool null() { return scalar(Json(nullptr)); }
    bool boolean(bool value) { return scalar(Json(value)); }
    bool number_integer(std::int64_t value) { return scalar(Json(value)); }
    bool number_unsigned(std::uint64_t value) { return scalar(Json(value)); }
    bool string(std::string_view value) {
        if (building()) return buildValue(Json(std::string(value)));
        const Slot slot = takeSlot();
        const std::less<const char*> before;
        const bool inPayload = !before(value.data(), payload_.data()) &&
                               !before(payload_.data() + payload_.size(), value.data() + value.size());
        switch (slot) {
        case Slot::type:
            type_.assign(value, inPayload);
            break;
        case Slot::code:
            code_.assign(value, inPayload);
            break;
        case Slot::delta:
            deltaString_.assign(value, inPayload);
            break;
        case Slot::deltaType:
            deltaType_.assign(value, inPayload);
            break;
        case Slot::deltaText:
            deltaText_.assign(value, inPayload);
            break;
        case Slot::finishReason:
            if (value == "STOP") currentCandidate().stop = true;
            break;
        case Slot::partText:
            partText_.assign(value, inPayload);
            break;
        case Slot::candidate:
            candidatesAllObjects_ = false;
            break;
        case Slot::part:
            partsAllObjects_ = false;
            break;
        default:
            if (isBuiltWhole(slot)) builtField(slot) = Json(std::string(value));
            break;
        }
        if (depth_ == 0) topKind_ = PayloadKind::notJSON;
        return true;
    }

    bool start_object(std::size_t) {
        if (tooDeep()) return false;
        if (building()) return buildContainer(Json::object());
        const Slot slot = takeSlot();
        if (depth_ == 0) {
            topKind_ = PayloadKind::object;
            return enter(Slot::top, false);
        }
        switch (slot) {
        case Slot::delta:
            deltaObject_ = true;
            return enter(Slot::delta, false);
        case Slot::candidate:
            if (candidateCount_ == candidates_.size()) candidates_.emplace_back();
            candidates_[candidateCount_].text.clear();
            candidates_[candidateCount_].stop = false;
            ++candidateCount_;
            return enter(Slot::candidate, false);
        case Slot::content:
            return enter(Slot::content, false);
        case Slot::part:
            partText_.reset();
            partThought_ = false;
            return enter(Slot::part, false);
        default:
            if (isBuiltWhole(slot)) return startBuilding(slot, Json::object());
            return enter(Slot::ignored, false);
        }
    }

    bool start_array(std::size_t) {
        if (tooDeep()) return false;
        if (building()) return buildContainer(Json::array());
        const Slot slot = takeSlot();
        if (depth_ == 0) {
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
        default:
            if (isBuiltWhole(slot)) return startBuilding(slot, Json::array());
            return enter(Slot::ignored, true);
        }
    }

    bool key(std::string_view name) {
        if (building()) {
            builtKeys_.back().assign(name);
            return true;
        }
        pending_ = slotForKey(frames_[depth_ - 1].slot, name);
        // A key given again replaces what its earlier value said.
        switch (pending_) {
        case Slot::type:
            type_.reset();
            break;
        case Slot::code:
            code_.reset();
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
            candidateCount_ = 0;
            break;
        case Slot::content:
        case Slot::parts:
            currentCandidate().text.clear();
            break;
        case Slot::finishReason:
            currentCandidate().stop = false;
            break;
        case Slot::partText:
            partText_.reset();
            break;
        case Slot::partThought:
            partThought_ = false;
            break;
        default:
            break;
        }
        return true;
    }

    bool end_object() { return leave(); }
    bool end_array() { return leave(); }

private:
    static Slot slotForKey(Slot container, std::string_view name) {
        switch (container) {
        case Slot::top:
            if (name == "type") return Slot::type;
            if (name == "delta") return Slot::delta;
            if (name == "candidates") return Slot::candidates;
            if (name == "usage") return Slot::usage;
            if (name == "usageMetadata") return Slot::usageMetadata;
            if (name == "error") return Slot::error;
            if (name == "code") return Slot::code;
            if (name == "response") return Slot::response;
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
        if (depth_ == 0) return Slot::top;
        const Frame& frame = frames_[depth_ - 1];
        if (!frame.array) return pending_;
        if (frame.slot == Slot::candidates) return Slot::candidate;
        if (frame.slot == Slot::parts) return Slot::part;
        return Slot::ignored;
    }

    Candidate& currentCandidate() { return candidates_[candidateCount_ - 1]; }

    std::optional<Json>& builtField(Slot slot) {
        switch (slot) {
        case Slot::error:
            return error_;
        case Slot::usage:
            return usage_;
        case Slot::usageMetadata:
            return usageMetadata_;
        default:
            return response_;
        }
    }

    bool scalar(Json value) {
        if (building()) return buildValue(std::move(value));
        const Slot slot = takeSlot();
        switch (slot) {
        case Slot::partThought:
            partThought_ = value.is_boolean() && value.get<bool>();
            break;
        case Slot::candidate:
            candidatesAllObjects_ = false;
            break;
        case Slot::part:
            partsAllObjects_ = false;
            break;
        default:
            if (isBuiltWhole(slot)) builtField(slot) = std::move(value);
            break;
        }
        if (depth_ == 0) topKind_ = PayloadKind::notJSON;
        return true;
    }

    // A container that would nest deeper than kMaxJsonDepth: the payload is
    // refused as parseJson refuses it.
    bool tooDeep() {
        if (depth_ + built_.size() < kMaxJsonDepth) return false;
        topKind_ = PayloadKind::notJSON;
        return true;
    }

    bool enter(Slot slot, bool array) {
        frames_[depth_++] = {slot, array};
        return true;
    }

    bool leave() {
        if (building()) return finishBuiltContainer();
        const Slot slot = frames_[--depth_].slot;
        if (slot == Slot::part && !partThought_ && partText_.present) partsText_ += partText_.text;
        if (slot == Slot::parts) {
            std::string& text = currentCandidate().text;
            if (partsAllObjects_) {
                text.assign(partsText_);
            } else {
                text.clear();
            }
        }
        return true;
    }

    // Containers being built whole.
    bool building() const { return !built_.empty(); }

    bool startBuilding(Slot slot, Json container) {
        builtTarget_ = &builtField(slot);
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
        *builtTarget_ = std::move(container);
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

    // The containers open around the value being read, outermost first;
    // tooDeep() keeps them within the array.
    std::array<Frame, kMaxJsonDepth> frames_;
    std::string_view payload_;  // the text being read
    std::size_t depth_ = 0;
    Slot pending_ = Slot::ignored;

    PayloadKind topKind_ = PayloadKind::notJSON;
    TextSlot type_;
    TextSlot code_;
    TextSlot deltaString_;
    bool deltaObject_ = false;
    TextSlot deltaType_;
    TextSlot deltaText_;
    bool candidatesArray_ = false;
    bool candidatesAllObjects_ = true;
    std::vector<Candidate> candidates_;  // the first candidateCount_ are this event's
    std::size_t candidateCount_ = 0;
    std::string partsText_;
    std::string candidatesText_;  // the text of the candidates, joined
    bool partsAllObjects_ = true;
    TextSlot partText_;
    bool partThought_ = false;
    std::optional<Json> error_;
    std::optional<Json> usage_;
    std::optional<Json> usageMetadata_;
    std::optional<Json> response_;

    std::vector<Json> built_;
    std::vector<std::string> builtKeys_;
    std::optional<Json>* builtTarget_ = nullptr;
};

// Walks JSON text of the plain form providers write (no odd escapes, small
// integers only) and reports it to a SAX handler exactly as nlohmann's parser
// would. It gives up, returning false with part of the text possibly
// reported, at anything outside that form or anything malformed; the caller
// then reads the text whole with parseJson, which has the last word.
class PlainJsonWalker {
public:
    // open and text are the walk's working buffers, lent by the caller so that they are reused.
    PlainJsonWalker(std::string_view json, std::vector<char>& open, std::string& text)
        : at_(json.data()), end_(json.data() + json.size()), open_(open), text_(text) {}

    template <typename Handler>
    bool walk(Handler& handler) {
        std::vector<char>& open = open_;  // '{' or '[' of each container not yet closed
        std::string& text = text_;
        open.clear();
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
                std::string_view value;
                if (!readString(text, value)) return false;
                handler.string(value);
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
        const char* at = at_;
        while (at != end_ && (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r')) ++at;
        at_ = at;
    }

    template <typename Handler>
    bool readKey(Handler& handler, std::string& text) {
        skipSpace();
        std::string_view name;
        if (at_ == end_ || *at_ != '"' || !readString(text, name)) return false;
        handler.key(name);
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
        case '"':
            text += '"';
            return true;
        case '\\':
            text += '\\';
            return true;
        case '/':
            text += '/';
            return true;
        case 'b':
            text += '\b';
            return true;
        case 'f':
            text += '\f';
            return true;
        case 'n':
            text += '\n';
            return true;
        case 'r':
            text += '\r';
            return true;
        case 't':
            text += '\t';
            return true;
        case 'u':
            break;
        default:
            return false;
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
        appendUTF8(text,
                   0x10000 + ((static_cast<uint32_t>(unit) - 0xD800) << 10) + (static_cast<uint32_t>(low) - 0xDC00));
        return true;
    }

    // A string from its opening quote. Its decoded value is a view of the
    // JSON text itself while no escape is met, which is the common case, else
    // of text, which receives it.
    bool readString(std::string& text, std::string_view& value) {
        ++at_;
        const char* start = at_;
        for (;;) {
            at_ = plainRunEnd(at_, end_);
            if (at_ == end_) return false;
            const auto byte = static_cast<unsigned char>(*at_);
            if (byte == '"') {
                value = std::string_view(start, static_cast<std::size_t>(at_ - start));
                ++at_;
                return true;
            }
            if (byte == '\\') break;
            const std::size_t length = byte >= 0x80 ? sequenceLength() : 0;
            if (length == 0) return false;
            at_ += length;
        }
        text.assign(start, at_);
        for (;;) {
            const char* run = at_;
            at_ = plainRunEnd(at_, end_);
            text.append(run, at_);
            if (at_ == end_) return false;
            const auto byte = static_cast<unsigned char>(*at_);
            if (byte == '"') {
                ++at_;
                value = text;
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

    // The first byte from at that does not stand for itself in a string (a
    // quote, a backslash, a control character or a byte of a multi-byte
    // sequence), or end. Eight bytes are tested at a time: in each test below
    // the lowest flagged byte is exactly the first special one, since a
    // borrow only runs upwards from a byte that matched.
    static const char* plainRunEnd(const char* at, const char* end) {
        constexpr uint64_t kOnes = 0x0101010101010101;
        constexpr uint64_t kHighBits = 0x8080808080808080;
        const auto zeroBytes = [](uint64_t word) { return (word - kOnes) & ~word & kHighBits; };
        for (; end - at >= 8; at += 8) {
            uint64_t word;
            std::memcpy(&word, at, 8);
            if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
            const uint64_t special = zeroBytes(word ^ (kOnes * '"')) | zeroBytes(word ^ (kOnes * '\\')) |
                                     ((word - kOnes * 0x20) & ~word & kHighBits) | (word & kHighBits);
            if (special) return at + std::countr_zero(special) / 8;
        }
        while (at != end && kPlainStringByte[static_cast<unsigned char>(*at)]) ++at;
        return at;
    }

    // The bytes that stand for themselves in a string.
    static constexpr std::array<bool, 256> kPlainStringByte = [] {
        std::array<bool, 256> plain{};
        for (int byte = 0x20; byte < 0x80; ++byte) plain[byte] = byte != '"' && byte != '\\';
        return plain;
    }();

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
    std::vector<char>& open_;
    std::string& text_;
};

// The reading of an event from its parsed tree, for the payloads the plain
// walk gives up on. The texts are views of the tree, of strings that are not
// moved out of it, or of joined.
void readTree(Json& tree, std::string& joined, EventReading& reading) {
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
    event.usage = tree.contains("usage") ? take("usage") : take("usageMetadata");
}

}  // namespace

struct ProviderEventReader::Buffers {
    EventReader reader;
    std::vector<char> open;
    std::string text;
    Json tree;
    std::string joined;
    EventReading reading;
};

ProviderEventReader::ProviderEventReader() : buffers_(std::make_unique<Buffers>()) {}
ProviderEventReader::~ProviderEventReader() = default;

const EventReading& ProviderEventReader::read(std::string_view payload) {
    Buffers& b = *buffers_;
    b.reader.start(payload);
    if (PlainJsonWalker(payload, b.open, b.text).walk(b.reader)) {
        b.reader.result(b.reading);
        return b.reading;
    }
    // The JSON reader has the last word on the rest. A NUL byte is never part
    // of JSON text (nlohmann's reader takes one for the end of its input).
    std::optional<Json> tree = payload.find('\0') == std::string_view::npos ? parseJson(payload) : std::nullopt;
    if (!tree) {
        b.reading = {};
        return b.reading;
    }
    b.tree = std::move(*tree);
    readTree(b.tree, b.joined, b.reading);
    return b.reading;
}
