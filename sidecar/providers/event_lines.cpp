#include "providers/event_lines.h"

#include "host/unicode_text.h"

namespace {

constexpr std::string_view kDataField = "data:";

}  // namespace

EventLine EventLines::line(std::string_view bytes) {
    if (!bytes.starts_with(kDataField)) return {bytes, {}, nullptr};
    std::string_view payload = bytes.substr(kDataField.size());
    // Well-formed UTF-8 decodes to itself; only the rest is decoded.
    if (!isValidUTF8(payload)) {
        decoded_ = decodeUTF8Lossy(payload);
        payload = decoded_;
    }
    return {bytes, payload, &reader_.read(payload)};
}
