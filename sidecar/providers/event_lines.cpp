#include "providers/event_lines.h"

#include "host/unicode_text.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr std::string_view kDataField = "data:";

// Eight bytes at a time: the payloads are read often and are mostly ASCII.
bool isASCII(std::string_view bytes) {
    constexpr uint64_t kHighBits = 0x8080808080808080;
    std::size_t at = 0;
    uint64_t seen = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
        uint64_t word;
        std::memcpy(&word, bytes.data() + at, 8);
        seen |= word;
    }
    for (; at < bytes.size(); ++at) seen |= static_cast<unsigned char>(bytes[at]);
    return (seen & kHighBits) == 0;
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
