/*
 * Hands out the active account's stored token while it is fresh enough, and otherwise trades the
 * refresh token for a new one. The renewed record is written to the registry before its token is
 * returned, so a failed save throws instead of giving out a token that was not stored. Load,
 * refresh and save all run under the one session lock that the caller holds.
 */
#include "chatgpt/access_token.h"

#include "chatgpt/account_registry.h"
#include "chatgpt/auth_server_client.h"
#include "chatgpt/id_token_verification.h"
#include "chatgpt/token_response.h"
#include "host/host_error.h"

namespace {

// A token is used as stored while it stays valid this much longer.
constexpr double kExpiryMarginSeconds = 60;

// Builds the new record without touching the registry, so a throw here leaves the stored account
// as it was.
Json refreshedRecord(const Json& record, const std::string& clientID) {
    const std::optional<std::string> refreshToken = stringValue(record, "refresh_token");
    if (!refreshToken) throw HostError("Vuelve a continuar con ChatGPT para renovar la conexión.");

    const Json response = authServerRequest(ChatGPT::issuerURL() + "/api/accounts/oauth/token",
                                            AuthForm{{"grant_type", "refresh_token"},
                                                     {"client_id", clientID},
                                                     {"refresh_token", *refreshToken},
                                                     {"resource", ChatGPT::apiResource()}});
    Json renewed = sessionFromTokenResponse(response, record);

    const std::optional<std::string> idToken = stringValue(response, "id_token");
    if (!idToken) return renewed;
    // No nonce is passed, since a refresh has no sign-in request to match.
    const Json claims = verifyIDToken(*idToken, clientID, std::nullopt);
    // Both sides are optional texts, so a record without a subject also counts as a changed
    // identity.
    if (stringValue(claims, "sub") != stringValue(record, "subject"))
        throw HostError("La identidad de la sesión ha cambiado. Vuelve a conectar ChatGPT.");
    if (std::optional<std::string> email = stringValue(claims, "email")) renewed["email"] = *email;
    return renewed;
}

}  // namespace

std::string chatgptAccessToken(const ChatGPTSessionLock& lock) {
    Json registry = loadChatGPTRegistry();
    const Json* active = activeChatGPTAccount(registry);
    const std::optional<std::string> clientID = active ? stringValue(*active, "client_id") : std::nullopt;
    const std::optional<std::string> accessToken = active ? stringValue(*active, "access_token") : std::nullopt;
    if (!clientID || !accessToken) throw HostError("Continúa con ChatGPT para conectar tu cuenta en este perfil.");

    const double expiresAt = numberValue(*active, "expires_at").value_or(0);
    // At time 1000 an expiry of 1061 still returns the stored token, while 1060 refreshes; a
    // missing expiry reads as 0 and refreshes.
    if (wallClockSeconds() + kExpiryMarginSeconds < expiresAt) return *accessToken;

    Json renewed = refreshedRecord(*active, *clientID);
    const std::string token = renewed["access_token"].get<std::string>();
    Json accounts = chatgptAccounts(registry);
    accounts[registry["active"].get<std::string>()] = std::move(renewed);
    // Replaces the object that the pointer active points into, so active must not be read after
    // this.
    registry["accounts"] = std::move(accounts);
    saveChatGPTRegistry(registry, lock);
    return token;
}
