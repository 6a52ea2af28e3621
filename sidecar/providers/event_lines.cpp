#include "providers/event_lines.h"

#include "host/unicode_text.h"

namespace {

constexpr std::string_view kDataField = "data:";

}  // namespace

EventLine EventLines::line(std::string_view bytes) {
    if (!bytes.starts_with(kDataField)) return {bytes, {}, nullptr};
    std::string_view payload = bytes.substr(kDataField.size());
    // The reader takes only well-formed UTF-8 for JSON, which decodes to
    // itself; a payload it refuses may read once its invalid sequences are
    // replaced.
    const EventReading* reading = &reader_.read(payload);
    if (reading->kind == PayloadKind::notJSON && !isValidUTF8(payload)) {
        decoded_ = decodeUTF8Lossy(payload);
        payload = decoded_;
        reading = &reader_.read(payload);
    }
    return {bytes, payload, reading};
}
