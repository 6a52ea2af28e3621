#pragma once

// Cuts a provider's event stream into lines as its bytes arrive, and reads the
// payload of each "data:" line once, for everything that consumes the line:
// the DeltaEvents while the answer arrives and the rebuild of the answer.

#include "providers/provider_event.h"

#include <string>
#include <string_view>

struct EventLine {
    std::string_view bytes;                 // the line without its line feed; a CR before it stays
    std::string_view payload;               // a "data:" line: what follows the field name, as UTF-8
                                            // (each invalid sequence replaced by U+FFFD)
    const EventReading* reading = nullptr;  // a "data:" line: the reading of payload; none for any other line
};

class EventLines {
public:
    // Hands each line that bytes complete to handle(const EventLine&), in
    // order. The line and its reading are valid during that call only.
    template <typename Handler>
    void append(std::string_view bytes, Handler&& handle) {
        std::size_t feed = bytes.find('\n');
        if (feed == std::string_view::npos) {
            pending_.append(bytes);
            return;
        }
        if (pending_.empty()) {
            handle(line(bytes.substr(0, feed)));
        } else {
            pending_.append(bytes.substr(0, feed));
            handle(line(pending_));
            pending_.clear();
        }
        std::size_t start = feed + 1;
        for (; (feed = bytes.find('\n', start)) != std::string_view::npos; start = feed + 1)
            handle(line(bytes.substr(start, feed - start)));
        pending_.assign(bytes.substr(start));
    }

    // The bytes after the last line feed, as a line.
    EventLine rest() { return line(pending_); }

private:
    EventLine line(std::string_view bytes);

    std::string pending_;  // the bytes after the last line feed: the start of a line
    std::string decoded_;  // the payload of the current line, when it had to be decoded
    ProviderEventReader reader_;
};
