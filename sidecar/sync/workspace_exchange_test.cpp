// "syncExchange" against a fake account server: the decision between upload,
// download and the two conflicts for every combination of local, server and
// baseline changes, the backups of the local workspace, the identity flags,
// and the failures that leave everything as it was.

#include "sync/sync_actions.h"

#include "fake_account_server.h"
#include "file_contents.h"
#include "host/keychain_store.h"
#include "sync/sync_session.h"
#include "sync_test_profile.h"

#include <sys/stat.h>

namespace {

// These texts are compared with the replies in full, so a changed wording in the exchange has to
// be changed here too.
constexpr const char* kReviewNotice =
    "Este Mac tiene cambios y espacios antiguos con el mismo nombre. No se han subido: su correspondencia necesita "
    "revisión. Puedes usar la cuenta después de elegir el destino de las pestañas; Fenlow guardará una copia local "
    "de tus datos actuales.";
constexpr const char* kBothChangedNotice =
    "Hay datos diferentes en este dispositivo y en la cuenta. Elige qué versión conservar; no se ha sustituido "
    "ninguna.";

// Malformed text throws while the constants below are initialized, before any test runs.
Json workspace(const char* text) { return Json::parse(text); }

// Newer-layout workspaces.
const Json kW1 = workspace(R"({"spaces":["Casa"],"spaceAppearance":[{"spaceId":"s1","color":"red"}],"tabs":[1]})");
// The values of kW1 with the keys in another order at both levels. The row "no base, same data"
// passes only when key order does not count as a difference.
const Json kW1Reordered =
    workspace(R"({"tabs":[1],"spaceAppearance":[{"color":"red","spaceId":"s1"}],"spaces":["Casa"]})");
// kW1, kW2 and kW3 differ pairwise, so with kW1 as the baseline the other two stand for changes
// made on each side.
const Json kW2 = workspace(R"({"spaces":["Casa"],"spaceAppearance":[{"spaceId":"s1","color":"red"}],"tabs":[1,2]})");
const Json kW3 = workspace(R"({"spaces":["Casa"],"spaceAppearance":[{"spaceId":"s1","color":"blue"}],"tabs":[3]})");
// The "legacy-" identity is what sets both identity flags when there is no baseline.
const Json kLegacyIds = workspace(R"({"spaces":["Casa"],"spaceAppearance":[{"spaceId":"legacy-Casa"}],"tabs":[1]})");
// Legacy baseline with one name twice, the server's copy of it given identities,
// and a local change of it.
const Json kAmbiguousBase = workspace(R"({"spaces":["Casa","Casa"],"spaceAppearance":[{},{}],"tabs":[1]})");
// Apart from the identity data this equals kAmbiguousBase, so the server has to count as
// unchanged; the automatic review row depends on that.
const Json kAmbiguousServer = workspace(
    R"({"spaces":["Casa","Casa"],"spaceAppearance":[{"spaceId":"a"},{"spaceId":"b","legacyAmbiguous":true}],"tabs":[1]})");
// The extra tab 5 makes the local copy differ from the baseline, without which no review is asked
// for.
const Json kAmbiguousLocal = workspace(R"({"spaces":["Casa","Casa"],"spaceAppearance":[{},{}],"tabs":[1,5]})");
// Legacy baseline without repeated names and the local copy given identities.
const Json kPlainBase = workspace(R"({"spaces":["Casa","Ocio"],"spaceAppearance":[{},{}],"tabs":[1]})");
// Only the identities differ from kPlainBase. As the local copy it triggers the migration upload,
// as the server's copy a download.
const Json kPlainLocalWithIds =
    workspace(R"({"spaces":["Casa","Ocio"],"spaceAppearance":[{"spaceId":"a"},{"spaceId":"b"}],"tabs":[1]})");

// Starts each test signed in as user-ana with an existing profile folder and no baseline. Login,
// commit and exchange all go through handleSyncAction, so the session and baseline that the
// exchange loads were stored by the real actions.
class WorkspaceExchange : public SyncTestProfile {
protected:
    void SetUp() override {
        SyncTestProfile::SetUp();
        // The application keeps its profile folder; only a commit creates it.
        std::filesystem::create_directories(folder());
        // The account has to exist before the login below, and the session that login stores is
        // what every exchange uses.
        server.addAccount("ana@example.com", "clave", "user-ana");
        handleSyncAction({{"action", "syncLogin"},
                          {"server", server.baseURL()},
                          {"email", "ana@example.com"},
                          {"password", "clave"}});
    }
    // User and server must equal those of the login, or the exchange ignores the baseline. The
    // revision may stay at 1, since the exchange takes its revision from the server's reply.
    void commitBaseline(const Json& data) {
        handleSyncAction({{"action", "syncCommit"},
                          {"data", data},
                          {"revision", 1},
                          {"user", "user-ana"},
                          {"server", server.baseURL()}});
    }
    Json exchange(const Json& local, const std::string& choice) {
        Json request{{"action", "syncExchange"}, {"data", local}};
        // An empty choice is left out of the request, which the exchange treats as the automatic
        // case.
        if (!choice.empty()) request["choice"] = choice;
        return handleSyncAction(request);
    }
    std::vector<std::filesystem::path> backups() const {
        std::vector<std::filesystem::path> found;
        // Iterating a missing folder would throw, and one test removes the folder.
        if (!std::filesystem::exists(folder())) return found;
        for (const auto& entry : std::filesystem::directory_iterator(folder()))
            if (entry.path().filename().string().starts_with("sync-before-download-")) found.push_back(entry.path());
        return found;
    }
    std::size_t uploads() const {
        std::size_t count = 0;
        // The list also holds the GET that precedes each upload, so only POST adds one. A POST
        // that the server refuses counts as well.
        for (const auto& request : server.requestsTo("/v1/workspace")) count += request.method == "POST";
        return count;
    }

    FakeAccountServer server;
};

}  // namespace

// Each row sets up a baseline, a server copy and a local copy, runs one exchange and checks the
// requests, the backup files and the reply. A null base means no baseline file, and a null remote
// an account without a workspace.
TEST_F(WorkspaceExchange, DecidesFromLocalServerAndBaseline) {
    enum Outcome { upload, download, review, bothChanged };
    // In "ambiguous legacy, unchanged" the local copy equals the baseline, so no review conflict
    // arises and the server's copy is downloaded. It has identities that the local one lacks,
    // hence the backup, and the baseline repeats a name, hence needsReview.
    const struct {
        const char* name;
        const Json* base;
        const Json* remote;
        const Json* local;
        const char* choice;
        Outcome outcome;
        bool backup;
        bool needsReview;
        bool unanchored;
    } cases[] = {
        {"new account", nullptr, nullptr, &kLegacyIds, "", upload, false, false, false},
        {"no base, same data", nullptr, &kW1Reordered, &kW1, "", download, false, false, false},
        {"no base, same data, legacy ids", nullptr, &kLegacyIds, &kLegacyIds, "", download, false, true, true},
        {"no base, different", nullptr, &kW2, &kW1, "", bothChanged, false, false, false},
        {"no base, different, remote", nullptr, &kW2, &kW1, "remote", download, true, false, false},
        {"no base, different, local", nullptr, &kW2, &kW1, "local", upload, false, false, false},
        {"no base, different, other choice", nullptr, &kW2, &kW1, "both", bothChanged, false, false, false},
        {"only local changed", &kW1, &kW1, &kW2, "", upload, false, false, false},
        {"only server changed", &kW1, &kW2, &kW1, "", download, true, false, false},
        {"nothing changed", &kW1, &kW1, &kW1, "", download, false, false, false},
        {"both changed", &kW1, &kW3, &kW2, "", bothChanged, false, false, false},
        {"both changed alike", &kW1, &kW2, &kW2, "", download, false, false, false},
        {"both changed, remote", &kW1, &kW3, &kW2, "remote", download, true, false, false},
        {"only local changed, other choice", &kW1, &kW1, &kW2, "both", bothChanged, false, false, false},
        {"server empty, remote", &kW1, nullptr, &kW2, "remote", upload, false, false, false},
        {"ambiguous legacy, automatic", &kAmbiguousBase, &kAmbiguousServer, &kAmbiguousLocal, "", review, false, false,
         false},
        {"ambiguous legacy, local", &kAmbiguousBase, &kAmbiguousServer, &kAmbiguousLocal, "local", review, false, false,
         false},
        {"ambiguous legacy, remote", &kAmbiguousBase, &kAmbiguousServer, &kAmbiguousLocal, "remote", download, true,
         true, false},
        {"ambiguous legacy, unchanged", &kAmbiguousBase, &kAmbiguousServer, &kAmbiguousBase, "", download, true, true,
         false},
        {"legacy migration", &kPlainBase, &kPlainBase, &kPlainLocalWithIds, "", upload, false, false, false},
        {"legacy, identities only on server", &kPlainBase, &kPlainLocalWithIds, &kPlainBase, "", download, true, false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The profile is shared by all rows, so the baseline of the previous row must go before a
        // row without one.
        std::filesystem::remove(syncBaselineURL());
        if (c.base) commitBaseline(*c.base);
        server.setWorkspace(c.remote ? std::optional<Json>(*c.remote) : std::nullopt, 7);
        // Backups and requests pile up from row to row, so only the differences from these counts
        // are checked.
        const std::size_t backupsBefore = backups().size();
        const std::size_t uploadsBefore = uploads();

        Json reply = exchange(*c.local, c.choice);

        EXPECT_EQ(uploads() - uploadsBefore, c.outcome == upload ? 1u : 0u);
        EXPECT_EQ(backups().size() - backupsBefore, c.backup ? 1u : 0u);
        if (c.outcome == review || c.outcome == bothChanged) {
            // The whole reply is compared, which shows that a conflict carries no workspace data
            // and no revision.
            EXPECT_EQ(reply, Json({{"connected", true},
                                   {"conflict", true},
                                   {"notice", c.outcome == review ? kReviewNotice : kBothChangedNotice}}));
            continue;
        }
        if (c.outcome == upload) {
            EXPECT_EQ(server.workspaceData(), *c.local);
            // The last request is the upload, since the GET comes first. It must carry the 7 that
            // was just read, and the fake server then answers with 8.
            EXPECT_EQ(Json::parse(server.requestsTo("/v1/workspace").back().body)["revision"], 7);
            EXPECT_EQ(reply["revision"], 8);
        } else {
            EXPECT_EQ(reply["revision"], 7);
            EXPECT_EQ(reply["data"], *c.remote);
        }
        // The exchange does not set this field; it comes from the fake server's reply and has to
        // pass through both an upload and a download.
        EXPECT_EQ(reply["updatedBy"], "fake");
        EXPECT_EQ(reply["connected"], true);
        EXPECT_EQ(reply["user"], "user-ana");
        EXPECT_EQ(reply["server"], server.baseURL());
        EXPECT_EQ(reply["email"], "ana@example.com");
        // A flag that does not apply must be absent, not false; the value checks below add that a
        // present flag is true.
        EXPECT_EQ(reply.contains("identityNeedsReview"), c.needsReview);
        EXPECT_EQ(reply.contains("identityUnanchored"), c.unanchored);
        EXPECT_EQ(reply.value("identityNeedsReview", false), c.needsReview);
        EXPECT_EQ(reply.value("identityUnanchored", false), c.unanchored);
    }
}

TEST_F(WorkspaceExchange, BackupHoldsTheLocalWorkspaceUnderAFreshPrivateName) {
    commitBaseline(kW1);
    server.setWorkspace(kW2, 3);
    // The local copy equals the baseline and the server's differs, so this downloads and writes a
    // backup. The exchange leaves the baseline alone, so the second call with kW3 does the same.
    exchange(kW1, "");
    server.setWorkspace(kW3, 4);
    exchange(kW1, "");
    auto files = backups();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_NE(files[0], files[1]);
    for (const auto& path : files) {
        // The fixed 4 in the third group is the UUID version.
        EXPECT_TRUE(
            matchesShape(path.filename().string(), "sync-before-download-XXXXXXXX-XXXX-4XXX-XXXX-XXXXXXXXXXXX.json"))
            << path;
        EXPECT_EQ(Json::parse(contentsOf(path)), kW1);
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        // The mask 07777 includes the set-id and sticky bits, so those must be clear too.
        EXPECT_EQ(info.st_mode & 07777, 0600u);
    }
}

TEST_F(WorkspaceExchange, ABackupThatCannotBeWrittenFailsTheDownload) {
    server.setWorkspace(kW2, 3);
    std::filesystem::remove_all(folder());
    // Without a baseline the two copies would be a conflict, so "remote" is needed to reach the
    // backup. Its std::system_error is no HostError, which is what failureOf reports.
    EXPECT_EQ(failureOf([&] { exchange(kW1, "remote"); }), "(not a HostError)");
    EXPECT_FALSE(std::filesystem::exists(folder()));
}

TEST_F(WorkspaceExchange, SessionKeysReplaceTheServersOwn) {
    // This login reply has no email, so the new session has none and the server's own email must
    // vanish from the exchange reply instead of passing through.
    server.answer("/v1/login", {200, "application/json", R"({"token":"t-9","user":"user-ana"})", std::nullopt});
    handleSyncAction({{"action", "syncLogin"}, {"server", server.baseURL()}, {"email", "x"}, {"password", "y"}});
    server.answer("/v1/workspace",
                  {200, "application/json",
                   R"({"revision":2,"data":{"a":1},"email":"server@example.com","user":"other","extra":[1]})", "1"});
    // The data equals the server's, so this is a download without a backup file.
    Json reply = exchange(workspace(R"({"a":1})"), "");
    // user is replaced by the session's, while the unknown field extra is kept.
    EXPECT_EQ(reply, Json({{"revision", 2},
                           {"data", {{"a", 1}}},
                           {"user", "user-ana"},
                           {"server", server.baseURL()},
                           {"connected", true},
                           {"extra", {1}}}));
}

TEST_F(WorkspaceExchange, FailuresChangeNothing) {
    commitBaseline(kW1);
    server.setWorkspace(kW1, 5);
    // A string and a missing data are both refused before the server is contacted, as the empty
    // request list below confirms.
    EXPECT_EQ(failureOf([&] {
                  handleSyncAction({{"action", "syncExchange"}, {"data", "x"}});
              }),
              "Solicitud de sincronización no válida.");
    EXPECT_EQ(failureOf([&] {
                  handleSyncAction({{"action", "syncExchange"}});
              }),
              "Solicitud de sincronización no válida.");
    EXPECT_TRUE(server.requestsTo("/v1/workspace").empty());

    server.setSpaceIdentityHeader(std::nullopt);
    // The choice "local" would upload, but the reply to the GET already fails without the header,
    // so no POST follows.
    EXPECT_EQ(failureOf([&] { exchange(kW2, "local"); }),
              "Actualiza el servidor de sincronización antes de usar espacios con esta versión de Fenlow. No se han "
              "cambiado tus datos.");
    EXPECT_EQ(uploads(), 0u);
    EXPECT_EQ(server.workspaceData(), kW1);
    EXPECT_TRUE(backups().empty());

    // Another device uploaded between the read and the write.
    server.setSpaceIdentityHeader("1");
    // The answer is set for POST only, so the GET still returns kW1 and the exchange goes on to
    // upload kW2.
    server.answer("POST /v1/workspace", {409, "application/json", R"({"error":"conflict"})", std::nullopt});
    EXPECT_EQ(failureOf([&] { exchange(kW2, ""); }),
              "Los datos han cambiado en otro dispositivo. Vuelve a sincronizar.");
    // The refused POST is counted; its failure leaves the exchange before the backup step.
    EXPECT_EQ(uploads(), 1u);
    EXPECT_TRUE(backups().empty());
}

TEST_F(WorkspaceExchange, UploadCarriesRevisionZeroWhenTheServerSentNone) {
    // The revision is a string, not a number, so 0 is sent in its place. The data is an array, not
    // an object, so the account counts as empty and the local workspace is uploaded without a
    // conflict.
    server.answer("GET /v1/workspace", {200, "application/json", R"({"revision":"3","data":[1]})", "1"});
    Json reply = exchange(kW1, "");
    EXPECT_EQ(Json::parse(server.requestsTo("/v1/workspace").back().body), Json({{"revision", 0}, {"data", kW1}}));
    EXPECT_EQ(reply["revision"], 1);
    EXPECT_TRUE(backups().empty());
}

TEST_F(WorkspaceExchange, AnUploadTooLargeIsRefusedLocally) {
    server.setWorkspace(std::nullopt, 0);
    // The blob alone has 700,000 characters; the quotes and keys around it take the text past that
    // size.
    Json big = {{"blob", std::string(700'000, 'x')}};
    EXPECT_EQ(failureOf([&] { exchange(big, ""); }), "Los datos superan el límite de sincronización de 700 KB.");
    // The account is empty, so the exchange did choose to upload; no POST arrived because the size
    // is checked before sending.
    EXPECT_EQ(uploads(), 0u);
}
