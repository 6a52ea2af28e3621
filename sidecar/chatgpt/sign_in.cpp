#include "chatgpt/sign_in.h"

#include "chatgpt/account_registry.h"
#include "chatgpt/auth_server_client.h"
#include "chatgpt/host_id.h"
#include "chatgpt/id_token_verification.h"
#include "chatgpt/loopback_listener.h"
#include "chatgpt/session_lock.h"
#include "chatgpt/token_response.h"
#include "host/host_error.h"
#include "host/keychain_store.h"
#include "host/settings.h"
#include "platform/open_url.h"
#include "platform/sha256.h"
#include "platform/url.h"
#include "providers/model_list.h"
#include "providers/provider_call.h"

#include <utility>
#include <vector>

namespace {

// sessionFromTokenResponse refuses a session without resource.invoke and
// chatgpt.tokens.use.direct, or without the refresh token that offline_access stands for in OpenID
// Connect.
constexpr const char* kScope = "openid profile email offline_access resource.invoke chatgpt.tokens.use.direct";

struct SignInStart {
    Json record;  // the account's stored record, empty for a new account
    std::string hostID;
};

// Runs under the session lock and hands back a copy of the record, which the sign-in uses after
// the lock is released. An account that has gone is reported here, before a browser opens.
SignInStart selectAccountForSignIn(const std::optional<std::string>& account) {
    const Json accounts = chatgptAccounts(loadChatGPTRegistry());
    if (account && !accounts.contains(*account)) throw HostError("La cuenta seleccionada ya no está disponible.");
    Json record = account ? accounts[*account] : Json::object();
    return {std::move(record), chatgptHostID()};
}

// A query component of the authorization URL: every byte but the unreserved
// ones, ":" and "/" is percent-encoded, so no value can add a parameter.
std::string queryComponent(const std::string& text) { return sidecar_platform::percentEncode(text, ":/"); }

std::string authorizationURL(const std::map<std::string, std::string>& parameters) {
    std::string url = ChatGPT::issuerURL() + "/api/accounts/authorize?";
    bool first = true;
    for (const auto& [name, value] : parameters) {  // sorted by name
        if (!first) url += '&';
        first = false;
        url += queryComponent(name) + "=" + queryComponent(value);
    }
    return url;
}

std::string codeChallenge(const std::string& codeVerifier) {
    const sidecar_platform::SHA256Digest digest = sidecar_platform::sha256(codeVerifier);
    return base64URLEncode(std::vector<uint8_t>(digest.begin(), digest.end()));
}

void openInBrowser(const std::string& url) {
    if (sidecar_platform::openURL(settings().openURLCommand, url) != 0)
        throw HostError("No se ha podido abrir el navegador para conectar ChatGPT.");
}

void registerSignedInAccount(const std::string& clientID, const Json& record, const ChatGPTSessionLock& lock) {
    Json registry = loadChatGPTRegistry();
    Json accounts = chatgptAccounts(registry);
    if (accounts.contains(clientID) && stringValue(accounts[clientID], "subject") != stringValue(record, "subject"))
        throw HostError("El registro corresponde a otra identidad de ChatGPT.");
    accounts[clientID] = record;
    registry["accounts"] = std::move(accounts);
    registry["active"] = clientID;
    saveChatGPTRegistry(registry, lock);
    keychainSave("openai-method", "chatgpt");
}

}  // namespace

Json startChatGPTSignIn(const std::optional<std::string>& account, std::chrono::duration<double> redirectWait) {
    const SignInStart start =
        withChatGPTSessionLock([&](const ChatGPTSessionLock&) { return selectAccountForSignIn(account); });
    const std::optional<std::string> clientID = stringValue(start.record, "client_id");

    const std::string state = randomURLSafeToken();
    const std::string nonce = randomURLSafeToken();
    const std::string codeVerifier = randomURLSafeToken();

    Loopback loopback;  // closed on every way out
    const std::string redirectURI = "http://127.0.0.1:" + std::to_string(loopback.port()) + "/auth/callback";
    std::map<std::string, std::string> parameters{
        {"client_id", clientID.value_or("dynamic_agent_client")},
        {"code_challenge", codeChallenge(codeVerifier)},
        {"code_challenge_method", "S256"},
        {"ext_agent_host_id", start.hostID},
        {"nonce", nonce},
        {"redirect_uri", redirectURI},
        {"resource", ChatGPT::apiResource()},
        {"response_type", "code"},
        {"scope", kScope},
        {"state", state},
    };
    if (!clientID) parameters["agent_name_hint"] = "Veleta";
    openInBrowser(authorizationURL(parameters));

    const AuthCallback callback = loopback.waitForCallback(state, clientID, redirectWait);
    const Json tokenResponse = authServerRequest(ChatGPT::issuerURL() + "/api/accounts/oauth/token",
                                                 AuthForm{{"grant_type", "authorization_code"},
                                                          {"client_id", callback.clientID},
                                                          {"code", callback.code},
                                                          {"code_verifier", codeVerifier},
                                                          {"redirect_uri", redirectURI},
                                                          {"resource", ChatGPT::apiResource()}});
    const std::optional<std::string> idToken = stringValue(tokenResponse, "id_token");
    if (!idToken) throw HostError("ChatGPT no ha devuelto una identidad verificable.");
    const Json claims = verifyIDToken(*idToken, callback.clientID, nonce);

    const std::optional<std::string> subject = stringValue(claims, "sub");
    if (const std::optional<std::string> storedSubject = stringValue(start.record, "subject");
        storedSubject && subject != storedSubject)
        throw HostError("La cuenta autorizada es distinta de la seleccionada. Usa Añadir otra cuenta.");

    Json record = sessionFromTokenResponse(tokenResponse, Json::object());
    record["client_id"] = callback.clientID;
    record["subject"] = *subject;  // verifyIDToken requires a non-empty sub
    record["email"] = stringValue(claims, "email").value_or("Cuenta ChatGPT");

    const Json listing = callProvider(Provider::openai, record["access_token"].get<std::string>(), std::nullopt,
                                      std::nullopt, /*chatgpt=*/true, /*streaming=*/false);
    withChatGPTSessionLock(
        [&](const ChatGPTSessionLock& lock) { registerSignedInAccount(callback.clientID, record, lock); });
    loopback.close();

    Json reply = modelListReply(listing, /*chatgpt=*/true);
    reply["connected"] = true;
    reply["chatgpt"] = chatgptAccountsSummary();
    return reply;
}
