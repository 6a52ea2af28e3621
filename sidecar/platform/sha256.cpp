/*
 * Hashes the whole input with one call to OpenSSL's SHA256, which fills all 32 bytes of the
 * returned array.
 */
#include "platform/sha256.h"

#include <openssl/sha.h>

namespace sidecar_platform {

SHA256Digest sha256(std::string_view bytes) {
    SHA256Digest digest{};
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
    return digest;
}

}  // namespace sidecar_platform
