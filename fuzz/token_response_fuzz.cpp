// Fuzz target: a token-endpoint reply turned into an account record. The
// input is the reply's JSON, a line feed and the previous record's JSON.
// Either a HostError, or a record that holds the session keys with the two
// plan scopes, keeps every other key of the previous record and serialises.

#include "chatgpt/token_response.h"
#include "host/host_error.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

Json objectOrEmpty(std::string_view text) {
    std::optional<Json> parsed = parseJson(text);
    return parsed && parsed->is_object() ? std::move(*parsed) : Json::object();
}

bool hasScope(const Json& scopes, const char* name) {
    return std::find(scopes.begin(), scopes.end(), name) != scopes.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t lineFeed = input.find('\n');
    const std::optional<Json> response = parseJson(input.substr(0, lineFeed));
    if (!response || !response->is_object()) return 0;
    const Json previous =
        lineFeed == std::string_view::npos ? Json::object() : objectOrEmpty(input.substr(lineFeed + 1));

    Json record;
    try {
        record = sessionFromTokenResponse(*response, previous);
    } catch (const HostError&) {
        return 0;
    }
    const std::optional<std::string> accessToken = stringValue(record, "access_token");
    const std::optional<std::string> refreshToken = stringValue(record, "refresh_token");
    const std::optional<double> expiresAt = numberValue(record, "expires_at");
    const auto scopes = record.find("scopes");
    if (!accessToken || accessToken->empty() || !refreshToken || refreshToken->empty() || !expiresAt ||
        scopes == record.end() || !scopes->is_array() || !hasScope(*scopes, "chatgpt.tokens.use.direct") ||
        !hasScope(*scopes, "resource.invoke"))
        std::abort();
    for (const auto& [key, value] : previous.items()) {
        const bool sessionKey = key == "access_token" || key == "refresh_token" || key == "expires_at" ||
                                key == "scopes" || key == "id_token";
        if (!sessionKey && record[key] != value) std::abort();
    }
    serializeJson(record);
    return 0;
}
