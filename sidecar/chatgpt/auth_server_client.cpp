/*
 * Sends requests to the ChatGPT authorization server and converts between bytes and base64url
 * text. authServerRequest checks the address first, makes a POST if there is a form and otherwise
 * a plain request, and judges the answer by its status before it looks at the body. Encoder and
 * decoder share one standard base64 alphabet and swap its last two characters for the URL-safe
 * ones.
 */
#include "chatgpt/auth_server_client.h"

#include "chatgpt/account_registry.h"
#include "host/fetch.h"
#include "host/host_error.h"
#include "platform/secure_random.h"
#include "platform/url.h"

#include <stdexcept>

namespace {

constexpr double kRequestTimeoutSeconds = 25;
// Longer than the request's own timeout, which leaves that limit room to end the request first.
constexpr double kFetchWaitSeconds = 30;
constexpr std::size_t kRandomTokenBytes = 32;
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Returns -1 for a character outside the alphabet, the pad = included, which is how a pad in the
// wrong place gets refused.
int base64Value(char c) {
    for (int i = 0; i < 64; ++i)
        if (kBase64Alphabet[i] == c) return i;
    return -1;
}

// Strict standard base64: whole quantums, pad characters only at the end.
std::optional<std::vector<uint8_t>> base64Decode(const std::string& text) {
    // Empty text passes and gives no bytes.
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int values[4];
        int pads = 0;
        for (int j = 0; j < 4; ++j) {
            const char c = text[i + j];
            // A pad may stand only in the last two places of the last group, as in TQ== and TWE=.
            if (c == '=' && last && j >= 2) {
                values[j] = 0;
                ++pads;
                continue;
            }
            // Refuses a character after a pad, as in TQ=x.
            if (pads > 0) return std::nullopt;
            values[j] = base64Value(c);
            if (values[j] < 0) return std::nullopt;
        }
        // TWFu gives 19, 22, 5 and 46, together 0x4D616E, whose three bytes spell Man; TWE= has
        // one pad, so only its first two bytes are kept.
        const uint32_t quantum = (values[0] << 18) | (values[1] << 12) | (values[2] << 6) | values[3];
        bytes.push_back(static_cast<uint8_t>(quantum >> 16));
        if (pads < 2) bytes.push_back(static_cast<uint8_t>(quantum >> 8));
        if (pads < 1) bytes.push_back(static_cast<uint8_t>(quantum));
    }
    return bytes;
}

}  // namespace

bool isAuthServerAddress(const std::string& url, const std::string& issuerURL) {
    const std::optional<sidecar_platform::URL> address = sidecar_platform::URL::parse(url);
    const std::optional<sidecar_platform::URL> issuer = sidecar_platform::URL::parse(issuerURL);
    if (!address || !issuer || !address->host() || !issuer->host()) return false;
    return address->scheme() == "https" && *address->host() == *issuer->host() && !address->hasUser() &&
           !address->port();
}

Json authServerRequest(const std::string& url, const std::optional<AuthForm>& form) {
    // Comes before the request is built, because the form can carry a refresh token that must not
    // go to another host.
    if (!isAuthServerAddress(url, ChatGPT::issuerURL())) throw HostError("Dirección de autenticación no válida.");

    sidecar_platform::URLRequest request;
    request.url = url;
    request.timeoutInterval = kRequestTimeoutSeconds;
    if (form) {
        request.httpMethod = "POST";
        request.httpBody = formURLEncodedBody(*form);
        request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    }
    const FetchResult result = fetch(request, kFetchWaitSeconds);

    const long status = result.response.statusCode;
    if (status == 400 || status == 401)
        throw HostError("La autorización de ChatGPT ha caducado o no está disponible. Vuelve a continuar con ChatGPT.");
    if (status != 200)
        throw HostError("No se ha podido completar la autorización de ChatGPT (HTTP " + std::to_string(status) +
                        "). Inténtalo de nuevo.");
    if (result.data.empty()) return Json::object();
    std::optional<Json> answer = parseJson(result.data);
    if (!answer) throw std::runtime_error("authorization server answer is not JSON");
    if (!answer->is_object()) throw HostError("Respuesta de autenticación no válida.");
    return std::move(*answer);
}

std::string formURLEncodedBody(const AuthForm& form) {
    std::string body;
    for (const auto& [name, value] : form) {
        // Even an empty first pair leaves a = in the body, so the pairs after it still get their
        // separator.
        if (!body.empty()) body += '&';
        body += sidecar_platform::percentEncode(name) + "=" + sidecar_platform::percentEncode(value);
    }
    return body;
}

std::string randomURLSafeToken() {
    std::optional<std::vector<uint8_t>> bytes = sidecar_platform::secureRandomBytes(kRandomTokenBytes);
    if (!bytes) throw HostError("No se ha podido iniciar una conexión segura.");
    return base64URLEncode(*bytes);
}

std::string base64URLEncode(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
        uint32_t quantum = bytes[i] << 16;
        if (count > 1) quantum |= bytes[i + 1] << 8;
        if (count > 2) quantum |= bytes[i + 2];
        // A group of count bytes gives count + 1 characters: 0xFB 0xFF forms 0xFBFF00, whose first
        // three groups of six bits are 62, 63 and 60, written -_8.
        for (std::size_t j = 0; j <= count; ++j) {
            const char c = kBase64Alphabet[(quantum >> (18 - 6 * j)) & 0x3F];
            text += c == '+' ? '-' : c == '/' ? '_' : c;
        }
    }
    return text;
}

std::vector<uint8_t> base64URLDecode(const std::string& text) {
    std::string standard = text;
    for (char& c : standard) {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
    }
    // Restores the pads: 43 characters get one, 44 get none. A length of 41 gets three, and
    // base64Decode then refuses the one in the second place of the group.
    standard.append((4 - standard.size() % 4) % 4, '=');
    std::optional<std::vector<uint8_t>> bytes = base64Decode(standard);
    if (!bytes) throw HostError("Identidad de ChatGPT no válida.");
    return std::move(*bytes);
}
