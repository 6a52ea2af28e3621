// Fuzz target: id_token checks against a key set. The input is the key set's
// JSON, a line feed and the token. Any input must end in the payload object,
// a HostError, or the parser failure of a part that is not JSON
// (std::runtime_error), never anything else. The payload of any token also
// goes through the claim checks with a fixed time.

#include "chatgpt/auth_server_client.h"
#include "chatgpt/id_token_verification.h"
#include "host/host_error.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr double kNow = 1'800'000'000.0;

void checkClaims(const std::string& token) {
    const std::size_t first = token.find('.');
    if (first == std::string::npos) return;
    const std::size_t second = token.find('.', first + 1);
    try {
        const std::vector<uint8_t> payload = base64URLDecode(token.substr(first + 1, second - first - 1));
        const std::optional<Json> claims = parseJson(std::string(payload.begin(), payload.end()));
        if (!claims || !claims->is_object()) return;
        validateIDTokenClaims(*claims, "oaiapp_1", std::string("n1"), kNow);
        validateIDTokenClaims(*claims, "oaiapp_1", std::nullopt, kNow);
    } catch (const HostError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t lineFeed = input.find('\n');
    const std::optional<Json> parsed = parseJson(input.substr(0, lineFeed));
    const Json keySet = parsed && parsed->is_object() ? *parsed : Json::object();
    const std::string token(lineFeed == std::string_view::npos ? input : input.substr(lineFeed + 1));

    try {
        const SignedIDToken signedToken = readIDTokenHeader(token);
        for (const Json* jwk : objectListValue(keySet, "keys")) jwkMatches(*jwk, signedToken.keyID);
        const Json claims = verifySignedIDToken(signedToken, keySet, "oaiapp_1", std::string("n1"));
        if (!claims.is_object()) std::abort();
    } catch (const HostError&) {
    } catch (const std::runtime_error&) {
    }
    checkClaims(token);
    return 0;
}
