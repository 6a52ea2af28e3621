/*
 * Answers a sync request by matching its action string and running one handler, which returns the
 * JSON reply or throws. The handlers share the session kept in the keychain: sign-in writes it,
 * sign-out deletes it, and status, commit and exchange depend on it. Commit also writes the
 * baseline, whose time status reports as lastSync. Sign-in and recovery take the server from the
 * request, so they are dispatched before the session is loaded.
 */
#include "sync/sync_actions.h"

#include "host/host_error.h"
#include "host/keychain_store.h"
#include "sync/account_server_request.h"
#include "sync/sync_session.h"
#include "sync/workspace_exchange.h"

namespace {

// The doubled braces make an object: a list whose items are all pairs starting with a string
// becomes key and value.
const Json kSignedOut = {{"connected", false}};

// A member copied unchanged, whatever its type; only a missing key becomes "".
Json copiedValue(const Json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? Json("") : *it;
}

Json syncStatus() {
    std::optional<Json> session = loadSyncSession();
    if (!session) return kSignedOut;
    std::optional<Json> baseline = loadSyncBaseline(*session);
    return {{"connected", true},
            {"email", copiedValue(*session, "email")},
            {"server", copiedValue(*session, "server")},
            {"lastSync", baseline ? copiedValue(*baseline, "updated") : Json("")}};
}

// The first argument of syncRequest holds only the server, without a token, so recovery goes out
// unauthenticated even while someone is signed in.
Json accountRecovery(const Json& request, const std::string& path) {
    const std::string server = syncServerFromRequest(request);
    return syncRequest({{"server", server}}, path, Json{{"email", copiedValue(request, "email")}});
}

Json signIn(const Json& request, const std::string& path) {
    const std::string server = syncServerFromRequest(request);
    Json reply =
        syncRequest({{"server", server}}, path,
                    Json{{"email", copiedValue(request, "email")}, {"password", copiedValue(request, "password")}});
    // Returns before anything is saved, so an earlier session survives a sign-in that still awaits
    // verification.
    if (boolValue(reply, "verificationRequired") == true) return reply;
    if (!stringValue(reply, "token") || !stringValue(reply, "user")) throw HostError("Respuesta de cuenta no válida.");
    // Replaces any server the reply names with the address actually used, which commit later
    // compares with the request.
    reply["server"] = server;
    saveSyncSession(reply);
    return {{"connected", true}, {"email", copiedValue(reply, "email")}, {"server", server}};
}

// Without a session that could be read (none, or a keychain that refuses the
// read) nothing is sent, and the item is deleted all the same: a session the
// keychain still keeps is never reported as closed.
Json signOut(const Json* session) {
    if (session) {
        try {
            syncRequest(*session, "logout", Json::object());
        } catch (...) {
            // The session ends here whatever the server says.
        }
    }
    if (!keychainDelete(WorkspaceSync::sessionKey)) throw HostError("No se ha podido cerrar la sesión en el llavero.");
    return kSignedOut;
}

Json commit(const Json& request, const Json& session) {
    const Json* data = objectValue(request, "data");
    const Json* revision = revisionValue(request);
    std::optional<std::string> user = stringValue(request, "user");
    std::optional<std::string> server = stringValue(request, "server");
    std::optional<std::string> sessionUser = stringValue(session, "user");
    std::optional<std::string> sessionServer = stringValue(session, "server");
    // The tests for !user and !server matter: two empty optionals compare equal, so without them a
    // value missing on both sides would pass and the dereference below would read an empty
    // optional.
    if (!data || !revision || !isPositiveRevision(*revision) || !user || user != sessionUser || !server ||
        server != sessionServer)
        throw HostError("Confirmación de sincronización no válida.");
    std::string updated = saveSyncBaseline(*sessionUser, *sessionServer, *revision, *data);
    return {{"committed", true}, {"updated", updated}};
}

}  // namespace

Json handleSyncAction(const Json& request) {
    // A missing action becomes "", which matches no name and ends as signed out or as an invalid
    // request.
    const std::string action = stringValue(request, "action").value_or("");
    if (action == "syncStatus") return syncStatus();
    if (action == "syncResendVerification") return accountRecovery(request, "resend-verification");
    if (action == "syncForgotPassword") return accountRecovery(request, "forgot-password");
    if (action == "syncLogin") return signIn(request, "login");
    if (action == "syncRegister") return signIn(request, "register");

    std::optional<Json> session = loadSyncSession();
    // Must precede the check for a missing session, because signOut deletes the keychain item even
    // when no session could be read.
    if (action == "syncLogout") return signOut(session ? &*session : nullptr);
    if (!session) return kSignedOut;
    if (action == "syncCommit") return commit(request, *session);
    if (action == "syncExchange") return exchangeWorkspace(request, *session);
    throw HostError("Solicitud de sincronización no válida.");
}
