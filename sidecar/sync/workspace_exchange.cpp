/*
 * Decides between the local workspace and the account's copy and builds the reply for the
 * application. It reads the server first, compares both copies with the baseline, and then
 * uploads, hands over the server's reply or returns a conflict. The baseline is only read here, so
 * a repeated exchange is judged against the same agreement until a new one is saved.
 */
#include "sync/workspace_exchange.h"

#include "host/host_error.h"
#include "sync/account_server_request.h"
#include "sync/json_comparison.h"
#include "sync/space_identity.h"
#include "sync/sync_files.h"
#include "sync/sync_session.h"

#include "platform/secure_random.h"

#include <cctype>

namespace {

constexpr const char* kReviewNotice =
    "Este Mac tiene cambios y espacios antiguos con el mismo nombre. No se han subido: su correspondencia necesita "
    "revisión. Puedes usar la cuenta después de elegir el destino de las pestañas; Fenlow guardará una copia local "
    "de tus datos actuales.";
constexpr const char* kBothChangedNotice =
    "Hay datos diferentes en este dispositivo y en la cuenta. Elige qué versión conservar; no se ha sustituido "
    "ninguna.";

Json conflict(const char* notice) { return {{"connected", true}, {"conflict", true}, {"notice", notice}}; }

// A random (version 4) UUID in canonical form with upper-case hex digits.
std::string randomUUID() {
    std::string text = sidecar_platform::randomUUIDString();
    // toupper is undefined for negative values, hence the cast to unsigned char.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The local workspace as it was before the application replaces it.
void writeBackup(const Json& local) {
    // The random name keeps earlier backups from being replaced. The folder is not created here,
    // so a missing one makes the write throw.
    writePrivateFileAtomically(profileFilePath("sync-before-download-" + randomUUID() + ".json"), serializeJson(local));
}

// Sets key to the session's value, or removes it when the session has none.
void copySessionKey(Json& result, const Json& session, const char* key) {
    auto it = session.find(key);
    if (it == session.end()) {
        // Without this the server's own value would reach the application as if it were the
        // session's.
        result.erase(key);
        return;
    }
    result[key] = *it;
}

}  // namespace

Json exchangeWorkspace(const Json& request, const Json& session) {
    const Json* local = objectValue(request, "data");
    if (!local) throw HostError("Solicitud de sincronización no válida.");

    const Json server = syncRequest(session, "workspace", std::nullopt);
    const Json* revisionGiven = revisionValue(server);
    const Json revision = revisionGiven ? *revisionGiven : Json(0);
    const Json* remote = objectValue(server, "data");
    const std::optional<Json> baseline = loadSyncBaseline(session);
    // Points into baseline, which has to stay alive as long as base is used.
    const Json* base = baseline ? objectValue(*baseline, "data") : nullptr;
    const std::string choice = stringValue(request, "choice").value_or("");

    const bool baseLegacy = base && isLegacySpaceLayout(base);
    // Against a legacy baseline, a copy that has only gained space identities must still count as
    // unchanged, which plain equality would deny.
    const bool localSame = baseLegacy ? workspacesMatch(local, base) : jsonValuesEqual(local, base);
    const bool remoteSame = baseLegacy ? workspacesMatch(remote, base) : jsonValuesEqual(remote, base);
    const bool reviewNeeded =
        baseLegacy && hasAmbiguousLegacySpaces(base) && remote && !isLegacySpaceLayout(remote) && !localSame;
    // Only the local copy has moved to the newer layout; localSame alone would lead to a download
    // and its identities would not reach the server.
    const bool migrationUpload =
        baseLegacy && localSame && remoteSame && isLegacySpaceLayout(remote) && !isLegacySpaceLayout(local);

    // The choice "remote" passes, because it uploads nothing.
    if (reviewNeeded && (choice == "local" || (choice.empty() && remoteSame))) return conflict(kReviewNotice);

    Json result;
    bool uploaded = false;
    // Without a server workspace the local one is uploaded whatever the choice, even "remote".
    if (!remote || choice == "local" || (choice.empty() && (migrationUpload || (remoteSame && !localSame)))) {
        result = syncRequest(session, "workspace", Json{{"revision", revision}, {"data", *local}});
        uploaded = true;
    } else if (choice == "remote" || localSame || jsonValuesEqual(local, remote)) {
        result = server;
    } else {
        return conflict(kBothChangedNotice);
    }

    const Json* outcome = objectValue(result, "data");
    // This runs before the reply is returned, so when the backup fails the application does not
    // receive the data that would replace its own.
    if (outcome && !jsonValuesEqual(local, outcome)) writeBackup(*local);

    if (!uploaded) {
        // outcome is not null here: without an upload, remote was an object and result is a copy
        // of server.
        if (baseLegacy && hasAmbiguousLegacySpaces(base) && !isLegacySpaceLayout(outcome))
            result["identityNeedsReview"] = true;
        if (!base && hasLegacySpaceIds(local)) {
            result["identityNeedsReview"] = true;
            result["identityUnanchored"] = true;
        }
    }
    copySessionKey(result, session, "user");
    copySessionKey(result, session, "server");
    result["connected"] = true;
    copySessionKey(result, session, "email");
    return result;
}
