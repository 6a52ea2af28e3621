#include "chatgpt/token_response.h"

#include "chatgpt/split_text.h"
#include "host/host_error.h"
#include "platform/ascii_text.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

const char* const kInvalidSession = "ChatGPT no ha devuelto una sesión renovable válida.";

bool contains(const std::vector<std::string>& names, const char* name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

double wallClockSeconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

Json sessionFromTokenResponse(const Json& response, const Json& previous) {
    const std::optional<std::string> accessToken = stringValue(response, "access_token");
    if (!accessToken || accessToken->empty()) throw HostError(kInvalidSession);
    const std::optional<std::string> refreshToken = stringValue(response, "refresh_token");
    if (!refreshToken || refreshToken->empty()) throw HostError(kInvalidSession);
    const std::optional<std::string> tokenType = stringValue(response, "token_type");
    if (!tokenType || sidecar_platform::asciiLowercased(*tokenType) != "bearer") throw HostError(kInvalidSession);
    const std::optional<double> expiresIn = numberValue(response, "expires_in");
    if (!expiresIn || !(*expiresIn > 0)) throw HostError(kInvalidSession);

    const std::optional<std::string> scope = stringValue(response, "scope");
    const std::vector<std::string> scopes = scope ? splitAtSpaces(*scope) : stringListValue(previous, "scopes");
    if (!contains(scopes, "chatgpt.tokens.use.direct") || !contains(scopes, "resource.invoke"))
        throw HostError(
            "No has autorizado el uso de tu plan. Vuelve a continuar con ChatGPT y permite su uso en esta aplicación.");

    Json record = previous.is_object() ? previous : Json::object();
    record["access_token"] = *accessToken;
    record["refresh_token"] = *refreshToken;
    record["expires_at"] = wallClockSeconds() + *expiresIn;
    record["scopes"] = scopes;
    if (std::optional<std::string> idToken = stringValue(response, "id_token")) record["id_token"] = *idToken;
    return record;
}
