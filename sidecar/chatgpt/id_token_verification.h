#pragma once

// Verification of an OpenID Connect id_token of the ChatGPT authorization
// server: compact form, header, RS256 signature against the issuer's key set
// (fetched anew for every check) and claims.

#include "host/json_values.h"

#include <optional>
#include <string>

// The three parts of a compact id_token whose header passed its checks.
struct SignedIDToken {
    std::string header, payload, signature;  // base64url, as they stand in the token
    std::string keyID;                       // the header's `kid`
};

// Checks the form and header: exactly 3 "."-separated parts, fewer than
// 64,000 characters, a header object with `alg` "RS256", a text `kid` and no
// `crit`. Throws HostError "Firma de ChatGPT no válida." or, for a part that
// is not base64url, "Identidad de ChatGPT no válida."; a header that is not
// JSON throws std::runtime_error.
SignedIDToken readIDTokenHeader(const std::string& token);

// Checks the signature with the first key of keySet that jwkMatches (none, or
// without text `n` and `e`: "No se ha podido verificar la firma de ChatGPT."),
// then the claims; returns the payload object. A modulus of fewer than 256
// bytes once its leading zero bytes are left out, a key that does not import,
// a wrong signature or a payload that is no object throw "Firma de ChatGPT no
// válida.".
Json verifySignedIDToken(const SignedIDToken& token, const Json& keySet, const std::string& clientID,
                         const std::optional<std::string>& nonce);

// readIDTokenHeader, the key set of ChatGPT::issuerURL() +
// "/.well-known/jwks.json" through authServerRequest, verifySignedIDToken.
Json verifyIDToken(const std::string& token, const std::string& clientID, const std::optional<std::string>& nonce);

// A key of the set for kid: text `kid` equal to it, `kty` "RSA", `use` not a
// text or "sig", `alg` not a text or "RS256".
bool jwkMatches(const Json& jwk, const std::string& keyID);

// iss equal to ChatGPT::issuerURL(), clientID in the audience, exp > now - 5,
// iat <= now + 5, a non-empty sub, a number nbf <= now + 5, an azp equal to
// clientID when present or when there are several audiences, and the nonce
// when one is expected. Throws HostError "No se ha podido verificar la
// identidad de ChatGPT. Vuelve a iniciar sesión.".
void validateIDTokenClaims(const Json& claims, const std::string& clientID, const std::optional<std::string>& nonce,
                           double now);
