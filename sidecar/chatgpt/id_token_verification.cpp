/*
 * Verifies a signed id_token and returns its claims. verifyIDToken reads the header first, so a
 * malformed one costs no request, then fetches the server's key set and passes both to
 * verifySignedIDToken. The payload is parsed only once the signature over it holds, and its claims
 * are returned only once they pass the checks against issuer, client, nonce and clock. A failure
 * at any step throws, so a returned object has passed them all.
 */
#include "chatgpt/id_token_verification.h"

#include "chatgpt/account_registry.h"
#include "chatgpt/auth_server_client.h"
#include "chatgpt/rsa_key_der.h"
#include "chatgpt/split_text.h"
#include "chatgpt/token_response.h"
#include "host/host_error.h"
#include "host/unicode_text.h"
#include "platform/rsa_signature.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace {

constexpr std::size_t kMaxTokenCharacters = 64'000;
// 256 bytes make a modulus of at least 2041 bits, 2048 when the top bit is set.
constexpr std::size_t kMinModulusBytes = 256;
constexpr double kLeewaySeconds = 5.0;

const char* const kBadSignature = "Firma de ChatGPT no válida.";
const char* const kNoKey = "No se ha podido verificar la firma de ChatGPT.";
const char* const kBadClaims = "No se ha podido verificar la identidad de ChatGPT. Vuelve a iniciar sesión.";

// A decoded part parsed as JSON; only an object passes.
Json partObject(const std::string& part) {
    const std::vector<uint8_t> bytes = base64URLDecode(part);
    std::optional<Json> parsed = parseJson(std::string(bytes.begin(), bytes.end()));
    if (!parsed) throw std::runtime_error("id_token part is not JSON");
    if (!parsed->is_object()) throw HostError(kBadSignature);
    return std::move(*parsed);
}

// A single text becomes a list of one, so the later checks treat both forms alike; a missing aud
// gives an empty list, in which no client is found.
std::vector<std::string> audienceList(const Json& claims) {
    auto aud = claims.find("aud");
    if (aud == claims.end()) return {};
    if (aud->is_string()) return {aud->get<std::string>()};
    return stringListValue(claims, "aud");
}

// The modulus's length without its leading zero bytes: a JWK may carry one
// 0x00 before a first byte of 0x80 or more (or any number of them), and
// those bytes add nothing to the key's strength.
std::size_t significantByteCount(const Bytes& number) {
    // A 257-byte modulus with one leading 0x00 counts as 256 and passes; 256 bytes that begin with
    // 0x00 count as 255 at most and are refused.
    const auto first = std::find_if(number.begin(), number.end(), [](uint8_t byte) { return byte != 0x00; });
    return static_cast<std::size_t>(number.end() - first);
}

bool absentOrEqual(const Json& object, const char* key, const char* expected) {
    const std::optional<std::string> value = stringValue(object, key);
    return !value || *value == expected;
}

}  // namespace

SignedIDToken readIDTokenHeader(const std::string& token) {
    const std::vector<std::string> parts = splitAt(token, ".");
    if (parts.size() != 3) throw HostError(kBadSignature);
    // The limit itself is refused, so the longest token accepted has 63,999 characters.
    if (characterCountUpTo(token, kMaxTokenCharacters) >= kMaxTokenCharacters) throw HostError(kBadSignature);

    const Json header = partObject(parts[0]);
    // The algorithm is fixed here and not taken from the token, so a header that names none or
    // HS256 cannot choose how the signature is checked.
    if (stringValue(header, "alg") != "RS256") throw HostError(kBadSignature);
    const std::optional<std::string> keyID = stringValue(header, "kid");
    if (!keyID) throw HostError(kBadSignature);
    // crit lists extensions that a reader must understand; none is handled here, so its presence
    // alone refuses the token.
    if (header.contains("crit")) throw HostError(kBadSignature);
    return {parts[0], parts[1], parts[2], *keyID};
}

Json verifySignedIDToken(const SignedIDToken& token, const Json& keySet, const std::string& clientID,
                         const std::optional<std::string>& nonce) {
    const std::vector<const Json*> keys = objectListValue(keySet, "keys");
    // Only the first match is used: if its signature check fails, a later key with the same kid is
    // not tried.
    auto key = std::find_if(keys.begin(), keys.end(), [&](const Json* jwk) { return jwkMatches(*jwk, token.keyID); });
    if (key == keys.end()) throw HostError(kNoKey);
    const std::optional<std::string> n = stringValue(**key, "n");
    const std::optional<std::string> e = stringValue(**key, "e");
    if (!n || !e) throw HostError(kNoKey);
    const Bytes modulus = base64URLDecode(*n);
    const Bytes exponent = base64URLDecode(*e);
    if (significantByteCount(modulus) < kMinModulusBytes) throw HostError(kBadSignature);

    const std::optional<sidecar_platform::RSAPublicKey> publicKey =
        sidecar_platform::RSAPublicKey::fromPKCS1DER(rsaPublicKeyDER(modulus, exponent));
    if (!publicKey) throw HostError(kBadSignature);
    // The signature covers the encoded parts as they arrived, so they are joined again unchanged;
    // JSON decoded and written anew could differ in a byte.
    const std::string message = token.header + "." + token.payload;
    if (!publicKey->verifyPKCS1v15SHA256(message, base64URLDecode(token.signature))) throw HostError(kBadSignature);

    Json claims = partObject(token.payload);
    validateIDTokenClaims(claims, clientID, nonce, wallClockSeconds());
    return claims;
}

Json verifyIDToken(const std::string& token, const std::string& clientID, const std::optional<std::string>& nonce) {
    const SignedIDToken signedToken = readIDTokenHeader(token);
    const Json keySet = authServerRequest(ChatGPT::issuerURL() + "/.well-known/jwks.json", std::nullopt);
    return verifySignedIDToken(signedToken, keySet, clientID, nonce);
}

// kid and kty must be there and match, while use and alg may be missing, since a JWK need not
// carry them.
bool jwkMatches(const Json& jwk, const std::string& keyID) {
    return stringValue(jwk, "kid") == keyID && stringValue(jwk, "kty") == "RSA" && absentOrEqual(jwk, "use", "sig") &&
           absentOrEqual(jwk, "alg", "RS256");
}

void validateIDTokenClaims(const Json& claims, const std::string& clientID, const std::optional<std::string>& nonce,
                           double now) {
    const std::vector<std::string> audience = audienceList(claims);
    const std::optional<double> exp = numberValue(claims, "exp");
    const std::optional<double> iat = numberValue(claims, "iat");
    const std::optional<double> nbf = numberValue(claims, "nbf");
    const std::optional<std::string> sub = stringValue(claims, "sub");
    // An azp that is not text reads as absent here, but the contains test below still refuses it,
    // because an empty optional never equals clientID.
    const std::optional<std::string> azp = stringValue(claims, "azp");

    // With now at 1000 and a leeway of 5, exp must be above 995 and iat at most 1005. A token for
    // two or more audiences needs an azp equal to clientID, while one for a single audience may
    // leave it out. The nonce is compared only when the caller passes one.
    const bool valid = stringValue(claims, "iss") == ChatGPT::issuerURL() &&
                       std::find(audience.begin(), audience.end(), clientID) != audience.end() && exp &&
                       *exp > now - kLeewaySeconds && iat && *iat <= now + kLeewaySeconds && sub && !sub->empty() &&
                       (!nbf || *nbf <= now + kLeewaySeconds) && (!claims.contains("azp") || azp == clientID) &&
                       (audience.size() <= 1 || azp == clientID) && (!nonce || stringValue(claims, "nonce") == *nonce);
    if (!valid) throw HostError(kBadClaims);
}
