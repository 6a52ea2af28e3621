#pragma once

// SHA-256 digests, the counterpart of the platform's CryptoKit SHA256.
// Backed by OpenSSL.

#include <array>
#include <cstdint>
#include <string_view>

namespace platform {

using SHA256Digest = std::array<uint8_t, 32>;

SHA256Digest sha256(std::string_view bytes);

}  // namespace platform
