#pragma once

// The 4-byte little-endian length that opens every frame of the sidecar's
// channel, in both directions. Header-only, so that the command-line client
// and the tests speak the channel with the sidecar's own code.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::size_t kFrameLengthSize = 4;

inline std::array<char, kFrameLengthSize> encodeFrameLength(uint32_t length) {
    std::array<char, kFrameLengthSize> bytes;
    for (std::size_t i = 0; i < kFrameLengthSize; ++i) bytes[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    return bytes;
}

// bytes holds at least kFrameLengthSize bytes.
inline uint32_t decodeFrameLength(const char* bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

// The whole frame of body (whose size fits the length field).
inline std::string encodeFrame(std::string_view body) {
    const auto length = encodeFrameLength(static_cast<uint32_t>(body.size()));
    std::string frame(length.data(), length.size());
    frame.append(body);
    return frame;
}
