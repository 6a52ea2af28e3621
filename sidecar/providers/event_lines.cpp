#include "providers/event_lines.h"

#include "host/unicode_text.h"

namespace {

constexpr std::string_view kDataField = "data:";

bool isASCII(std::string_view bytes) {
    unsigned char seen = 0;
    for (const char c : bytes) seen |= static_cast<unsigned char>(c);
    return seen < 0x80;
}

}  // namespace

EventLine EventLines::line(std::string_view bytes) {
    if (!bytes.starts_with(kDataField)) return {bytes, {}, nullptr};
    std::string_view payload = bytes.substr(kDataField.size());
    // ASCII is valid UTF-8 as it stands; anything else is decoded.
    if (!isASCII(payload)) {
        decoded_ = decodeUTF8Lossy(payload);
        payload = decoded_;
    }
    return {bytes, payload, &reader_.read(payload)};
}
