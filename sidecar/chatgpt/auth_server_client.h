#pragma once

// The one way the sidecar talks to the ChatGPT authorization server, and the
// base64url texts of the sign-in (state, nonce, PKCE verifier and challenge)
// and of the id_token. Nothing here keeps state.

#include "host/json_values.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Form parameters by name; the body is always written sorted by name.
using AuthForm = std::map<std::string, std::string>;

// True when url parses, is "https", has the host of ChatGPT::issuerURL()
// (text comparison), no user part and no explicit port (443 included).
bool isAuthServerAddress(const std::string& url, const std::string& issuerURL);

// One GET (no form) or one form POST to url, waiting up to 30 s; redirects are
// not followed. Returns the JSON object of a 200 answer (an empty object for
// an empty body). Throws HostError "Dirección de autenticación no válida."
// before sending anything to an address refused above; the fetch's sentences;
// "La autorización de ChatGPT ha caducado o no está disponible. Vuelve a
// continuar con ChatGPT." for 400 and 401; "No se ha podido completar la
// autorización de ChatGPT (HTTP N). Inténtalo de nuevo." for any other status;
// "Respuesta de autenticación no válida." for JSON that is not an object. A
// body that is not JSON throws std::runtime_error (the generic sentence).
Json authServerRequest(const std::string& url, const std::optional<AuthForm>& form);

// name=value pairs sorted by name, joined by "&"; every byte outside the
// unreserved set of RFC 3986 is written as %XX (upper-case hex), so a space
// is %20, never "+".
std::string formURLEncodedBody(const AuthForm& form);

// 43 base64url characters made from 32 secure random bytes. Throws HostError
// "No se ha podido iniciar una conexión segura." when no random bytes come.
std::string randomURLSafeToken();

// base64url (RFC 4648 section 5) without "=" pad characters.
std::string base64URLEncode(const std::vector<uint8_t>& bytes);
// Decodes base64url with or without pad characters, strictly: any character
// outside the alphabet (white space included) and any impossible length throw
// HostError "Identidad de ChatGPT no válida.".
std::vector<uint8_t> base64URLDecode(const std::string& text);
