/*
 * Turns DER bytes into an OpenSSL key owned by the RSAPublicKey object, then checks signatures
 * with it. The constructor is private, so a key is obtained through fromPKCS1DER, which must
 * succeed before anything can be verified.
 */
#include "platform/rsa_signature.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>

namespace sidecar_platform {

void RSAPublicKey::Free::operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }

std::optional<RSAPublicKey> RSAPublicKey::fromPKCS1DER(const std::vector<uint8_t>& der) {
    const unsigned char* cursor = der.data();
    EVP_PKEY* key = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &cursor, static_cast<long>(der.size()));
    if (!key) return std::nullopt;
    // Ownership is taken before the length check, so the early return frees the key.
    RSAPublicKey imported(key);
    // Trailing bytes after the structure make it another encoding.
    if (cursor != der.data() + der.size()) return std::nullopt;
    return imported;
}

bool RSAPublicKey::verifyPKCS1v15SHA256(std::string_view message, const std::vector<uint8_t>& signature) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context) return false;
    EVP_PKEY_CTX* keyContext = nullptr;
    // keyContext belongs to context and is not freed separately; it exists only after this call,
    // so the padding is set afterwards.
    if (EVP_DigestVerifyInit(context.get(), &keyContext, EVP_sha256(), nullptr, key_.get()) != 1) return false;
    if (EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PADDING) != 1) return false;
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

}  // namespace sidecar_platform
