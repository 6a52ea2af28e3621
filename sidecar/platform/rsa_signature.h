#pragma once

// RSA public keys read from their PKCS#1 DER encoding, and RSASSA-PKCS1-v1_5
// signature checks with SHA-256. Bytes that are not one such key give no key;
// a signature that does not verify, for any reason, is reported as invalid.
// Backed by OpenSSL 3 libcrypto.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;

namespace sidecar_platform {

class RSAPublicKey {
public:
    // The key of a PKCS#1 RSAPublicKey DER encoding (SEQUENCE { modulus,
    // publicExponent }), or none when the bytes are not exactly one such key.
    static std::optional<RSAPublicKey> fromPKCS1DER(const std::vector<uint8_t>& der);

    // True when signature is a valid RSASSA-PKCS1-v1_5 signature with SHA-256
    // of message (hashed here) under this key.
    bool verifyPKCS1v15SHA256(std::string_view message, const std::vector<uint8_t>& signature) const;

private:
    struct Free {
        void operator()(EVP_PKEY* key) const;
    };
    explicit RSAPublicKey(EVP_PKEY* key) : key_(key) {}
    std::unique_ptr<EVP_PKEY, Free> key_;
};

}  // namespace sidecar_platform
