#pragma once

// Walks JSON text and tells a handler about the values it asks for; the
// others are checked and passed over without being decoded, at the speed of a
// plain scan. The walk accepts only text that parseJson accepts, or a lone
// scalar (which the handler is told of, and parseJson refuses), and gives up
// (returns false, with part of the text possibly reported) at anything
// malformed and at the few forms it leaves to parseJson: numbers with an
// exponent or with more than 300 integer digits. A caller that needs the
// answer for every text reads the text again with parseJson when it gives up.

#include "host/json_values.h"

#include <string>
#include <string_view>
#include <vector>

// What the walk does with a value.
enum class JsonVisit {
    report,   // tells the handler about it, and asks again inside a container
    skip,     // checks it and passes over it
    capture,  // checks it and hands its text to the handler
};

// The handler, H below, has these members:
//   void start_object();  JsonVisit key(std::string_view name);  void end_object();
//   JsonVisit start_array();  (how to take its elements)  void end_array();
//   void string(std::string_view value, bool lent);  (lent: a view of the walker's
//       buffer, valid until the next string, rather than of the text)
//   void boolean(bool);  void null();  void number(std::string_view text);
//   bool captured(std::string_view text);  (false makes the walk give up)
// The value at the top is reported.
class JsonWalker {
public:
    template <typename Handler>
    bool walk(std::string_view json, Handler& handler);

private:
    static constexpr char kObject = '{';
    static char arrayMark(JsonVisit elements) {
        return elements == JsonVisit::report ? 'r' : elements == JsonVisit::skip ? 's' : 'c';
    }
    static JsonVisit elementVisit(char mark) {
        return mark == 'r' ? JsonVisit::report : mark == 's' ? JsonVisit::skip : JsonVisit::capture;
    }

    // Most values follow their comma or colon at once, so the first byte is tested inline.
    void skipSpace() {
        if (at_ != end_ && static_cast<unsigned char>(*at_) > ' ') return;
        skipSpaceRun();
    }
    void skipSpaceRun();
    // A string from its opening quote, decoded: a view of the text while no
    // escape is met, else of text_ (lent).
    bool readString(std::string_view& value, bool& lent);
    bool skipString();
    // An escape after its backslash, appended to text when there is one.
    bool readEscape(std::string* text);
    int readCodeUnit();
    bool skipNumber();
    // true, false, null or a number; which of them in kind ('t', 'f', 'n', '0').
    bool skipScalar(char& kind);
    bool skipKey();
    // A whole value, nested at most to kMaxJsonDepth with the containers open around it.
    bool skipValue();

    template <typename Handler>
    bool readKey(Handler& handler, JsonVisit& visit);

    const char* start_ = nullptr;
    const char* at_ = nullptr;
    const char* end_ = nullptr;
    std::vector<char> open_;     // each reported container not yet closed: kObject or its array mark
    std::vector<char> skipped_;  // each container of a skipped value not yet closed
    std::string text_;           // the last string that held an escape
};

template <typename Handler>
bool JsonWalker::readKey(Handler& handler, JsonVisit& visit) {
    skipSpace();
    std::string_view name;
    bool lent;
    if (at_ == end_ || *at_ != '"' || !readString(name, lent)) return false;
    visit = handler.key(name);
    skipSpace();
    if (at_ == end_ || *at_ != ':') return false;
    ++at_;
    return true;
}

template <typename Handler>
bool JsonWalker::walk(std::string_view json, Handler& handler) {
    start_ = at_ = json.data();
    end_ = json.data() + json.size();
    open_.clear();
    JsonVisit visit = JsonVisit::report;
    for (;;) {
        // A value, taken as visit says.
        skipSpace();
        if (at_ == end_) return false;
        const char c = *at_;
        if (visit != JsonVisit::report) {
            const char* start = at_;
            if (!skipValue()) return false;
            if (visit == JsonVisit::capture && !handler.captured(std::string_view(start, at_ - start))) return false;
        } else if (c == '{' || c == '[') {
            if (open_.size() == kMaxJsonDepth) return false;
            ++at_;
            skipSpace();
            if (c == '{') {
                handler.start_object();
                if (at_ != end_ && *at_ == '}') {
                    ++at_;
                    handler.end_object();
                } else {
                    open_.push_back(kObject);
                    if (!readKey(handler, visit)) return false;
                    continue;
                }
            } else {
                const JsonVisit elements = handler.start_array();
                if (at_ != end_ && *at_ == ']') {
                    ++at_;
                    handler.end_array();
                } else {
                    open_.push_back(arrayMark(elements));
                    visit = elements;
                    continue;
                }
            }
        } else if (c == '"') {
            std::string_view value;
            bool lent;
            if (!readString(value, lent)) return false;
            handler.string(value, lent);
        } else {
            const char* start = at_;
            char kind;
            if (!skipScalar(kind)) return false;
            if (kind == 't' || kind == 'f') {
                handler.boolean(kind == 't');
            } else if (kind == 'n') {
                handler.null();
            } else {
                handler.number(std::string_view(start, static_cast<std::size_t>(at_ - start)));
            }
        }
        // What follows a value: the end, or the container's next member or its end.
        for (;;) {
            skipSpace();
            if (open_.empty()) return at_ == end_;
            if (at_ == end_) return false;
            const char next = *at_++;
            const char mark = open_.back();
            if (next == ',') {
                if (mark == kObject) {
                    if (!readKey(handler, visit)) return false;
                } else {
                    visit = elementVisit(mark);
                }
                break;
            }
            if (next != (mark == kObject ? '}' : ']')) return false;
            mark == kObject ? handler.end_object() : handler.end_array();
            open_.pop_back();
        }
    }
}
