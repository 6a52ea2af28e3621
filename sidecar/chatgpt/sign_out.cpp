#include "chatgpt/sign_out.h"

#include "chatgpt/account_registry.h"
#include "chatgpt/auth_server_client.h"
#include "host/host_error.h"

namespace {

// Other keys, such as client_id, subject and email, stay in the record, so a later sign-in can
// pick the same account again.
const char* const kSessionKeys[] = {"access_token", "refresh_token", "id_token", "expires_at", "scopes"};

// Asks the server, through the revocation endpoint of its discovery document,
// to revoke the refresh token. False on any failure; nothing is thrown.
bool revokeRefreshToken(const std::string& refreshToken, const std::string& clientID) {
    try {
        const Json discovery =
            authServerRequest(ChatGPT::issuerURL() + "/.well-known/openid-configuration", std::nullopt);
        const std::optional<std::string> endpoint = stringValue(discovery, "revocation_endpoint");
        if (!endpoint) return false;
        authServerRequest(
            *endpoint,
            AuthForm{{"token", refreshToken}, {"token_type_hint", "refresh_token"}, {"client_id", clientID}});
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

Json signOutChatGPT(const std::optional<std::string>& account, const ChatGPTSessionLock& lock) {
    Json registry = loadChatGPTRegistry();
    Json accounts = chatgptAccounts(registry);
    const std::optional<std::string> id = account ? account : stringValue(registry, "active");
    if (!id || !accounts.contains(*id)) throw HostError("No hay una cuenta de ChatGPT seleccionada.");
    Json& record = accounts[*id];

    bool revoked = true;
    const std::optional<std::string> refreshToken = stringValue(record, "refresh_token");
    const std::optional<std::string> clientID = stringValue(record, "client_id");
    if (refreshToken && clientID) revoked = revokeRefreshToken(*refreshToken, *clientID);

    for (const char* key : kSessionKeys) record.erase(key);
    registry["accounts"] = std::move(accounts);
    saveChatGPTRegistry(registry, lock);

    return Json{{"disconnected", true},
                {"revoked", revoked},
                {"chatgpt", chatgptAccountsSummary()},
                {"notice", revoked ? "Sesión de ChatGPT cerrada."
                                   : "Sesión cerrada en este Mac. No se ha podido confirmar la revocación remota; "
                                     "puedes desconectar la app en Configuración de ChatGPT."}};
}
