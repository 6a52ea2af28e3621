/*
 * Makes an RSA key with OpenSSL and signs tokens that a test can present as an issuer's. idToken
 * supplies the header and calls token, which encodes both parts, signs the result and appends the
 * signature; jwk describes the public half of the same key for verification. Each object owns its
 * key until destruction.
 */
#include "test_signing_key.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <stdexcept>

namespace {

std::string bigNumberParameter(EVP_PKEY* key, const char* name) {
    // Starting from null makes OpenSSL allocate the number, which is freed below.
    BIGNUM* number = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &number) != 1) throw std::runtime_error("no RSA parameter");
    // The length is minimal, without leading zero bytes: 65537 becomes the three bytes 1, 0, 1.
    std::string bytes(static_cast<std::size_t>(BN_num_bytes(number)), '\0');
    BN_bn2bin(number, reinterpret_cast<unsigned char*>(bytes.data()));
    BN_free(number);
    return bytes;
}

}  // namespace

std::string testBase64URL(const std::string& bytes) {
    // Four characters per started group of three bytes, plus the NUL that EVP_EncodeBlock writes.
    // Four bytes need 9; the resize leaves 8, and dropping "==" leaves 6.
    std::string encoded(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    encoded.resize(static_cast<std::size_t>(length));
    while (!encoded.empty() && encoded.back() == '=') encoded.pop_back();
    for (char& c : encoded) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    return encoded;
}

TestSigningKey::TestSigningKey(int bits) : key_(EVP_RSA_gen(static_cast<unsigned int>(bits))) {
    if (!key_) throw std::runtime_error("RSA key generation failed");
}

TestSigningKey::~TestSigningKey() { EVP_PKEY_free(key_); }

std::string TestSigningKey::modulus() const { return bigNumberParameter(key_, OSSL_PKEY_PARAM_RSA_N); }
std::string TestSigningKey::exponent() const { return bigNumberParameter(key_, OSSL_PKEY_PARAM_RSA_E); }

nlohmann::json TestSigningKey::jwk(const std::string& keyID) const {
    return {{"kid", keyID},
            {"kty", "RSA"},
            {"use", "sig"},
            {"alg", "RS256"},
            {"n", testBase64URL(modulus())},
            {"e", testBase64URL(exponent())}};
}

std::string TestSigningKey::sign(const std::string& message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::size_t length = 0;
    // With a null output buffer, EVP_DigestSign only reports the maximum signature size.
    if (EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key_) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1)
        throw std::runtime_error("signing failed");
    std::string signature(length, '\0');
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
        throw std::runtime_error("signing failed");
    // The second call sets length to the bytes actually written.
    signature.resize(length);
    return signature;
}

std::string TestSigningKey::token(const nlohmann::json& header, const nlohmann::json& claims) const {
    // The signature covers this exact encoded text, dot included, not the JSON. The header is
    // taken as given: its "alg" does not change how sign works.
    const std::string signedPart = testBase64URL(header.dump()) + "." + testBase64URL(claims.dump());
    return signedPart + "." + testBase64URL(sign(signedPart));
}

std::string TestSigningKey::idToken(const std::string& keyID, const nlohmann::json& claims) const {
    return token({{"alg", "RS256"}, {"kid", keyID}}, claims);
}
