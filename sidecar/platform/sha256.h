#pragma once

// The SHA-256 digest of a byte string; it cannot fail. Backed by OpenSSL.

#include <array>
#include <cstdint>
#include <string_view>

namespace sidecar_platform {

using SHA256Digest = std::array<uint8_t, 32>;

SHA256Digest sha256(std::string_view bytes);

}  // namespace sidecar_platform
