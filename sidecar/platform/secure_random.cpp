/*
 * Draws bytes from OpenSSL and formats 16 of them as a UUID. Failure travels as an empty optional
 * from secureRandomBytes and becomes an exception in randomUUIDString.
 */
#include "platform/secure_random.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace sidecar_platform {

std::optional<std::vector<uint8_t>> secureRandomBytes(std::size_t count) {
    std::vector<uint8_t> bytes(count);
    // A count of zero skips the generator and gives an empty vector, not none.
    if (count > 0 && RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) return std::nullopt;
    return bytes;
}

std::string randomUUIDString() {
    std::optional<std::vector<uint8_t>> bytes = secureRandomBytes(16);
    if (!bytes) throw std::runtime_error("no random bytes for a UUID");
    (*bytes)[6] = static_cast<uint8_t>(((*bytes)[6] & 0x0F) | 0x40);  // version 4
    (*bytes)[8] = static_cast<uint8_t>(((*bytes)[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < bytes->size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += kHex[(*bytes)[i] >> 4];
        text += kHex[(*bytes)[i] & 0x0F];
    }
    return text;
}

}  // namespace sidecar_platform
