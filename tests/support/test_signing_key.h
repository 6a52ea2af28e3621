#pragma once

// An RSA key made at test time with OpenSSL, its JWK, and RS256 id_tokens
// signed with it.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;

std::string testBase64URL(const std::string& bytes);

class TestSigningKey {
public:
    explicit TestSigningKey(int bits = 2048);
    ~TestSigningKey();
    TestSigningKey(const TestSigningKey&) = delete;
    TestSigningKey& operator=(const TestSigningKey&) = delete;

    // Unsigned big-endian modulus and exponent.
    std::string modulus() const;
    std::string exponent() const;
    // {"kid", "kty": "RSA", "use": "sig", "alg": "RS256", "n", "e"}.
    nlohmann::json jwk(const std::string& keyID) const;

    // RSASSA-PKCS1-v1_5 with SHA-256.
    std::string sign(const std::string& message) const;
    // header.payload.signature in compact form.
    std::string token(const nlohmann::json& header, const nlohmann::json& claims) const;
    // The usual header {"alg": "RS256", "kid"} around claims.
    std::string idToken(const std::string& keyID, const nlohmann::json& claims) const;

private:
    EVP_PKEY* key_ = nullptr;
};
