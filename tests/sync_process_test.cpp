// The workspace sync client through the sidecar binary, a real keyring and a
// fake account server: a whole account cycle over HTTPS with the default
// server address from the profile's settings, sessions that outlive a process
// and stay apart per profile, the files left in the profile folder, and the
// host's generic sentence for an answer that is not JSON.

#include "fake_account_server.h"
#include "file_permissions.h"
#include "sidecar_process.h"
#include "test_certificates.h"
#include "test_keyring.h"
#include "test_profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <unistd.h>

using nlohmann::json;

namespace {

// Every file below folder, with its text.
std::vector<std::pair<std::filesystem::path, std::string>> filesBelow(const std::filesystem::path& folder) {
    std::vector<std::pair<std::filesystem::path, std::string>> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        found.emplace_back(entry.path(), std::string(std::istreambuf_iterator<char>(in), {}));
    }
    return found;
}

const json kLocal = {{"spaces", {"Casa", "Trabajo"}},
                     {"spaceAppearance", {{{"spaceId", "s1"}, {"color", "red"}}, {{"spaceId", "s2"}}}},
                     {"tabs", {{"Casa", {"https://example.com"}}}}};

// Signs in to a new account and checks that a commit and a download are both
// refused with the generic sentence, since the sync files cannot be written;
// then signs out.
void expectSyncFilesRefused(SidecarProcess& sidecar, FakeAccountServer& server) {
    server.addAccount("ana@example.com", "clave", "user-ana");
    const json login = {
        {"action", "syncLogin"}, {"server", server.baseURL()}, {"email", "ana@example.com"}, {"password", "clave"}};
    ASSERT_EQ(sidecar.request(login)["connected"], true);
    const json commit = {{"action", "syncCommit"},
                         {"data", kLocal},
                         {"revision", 1},
                         {"user", "user-ana"},
                         {"server", server.baseURL()}};
    EXPECT_EQ(sidecar.request(commit), json({{"error", "No se ha podido procesar la solicitud."}}));
    server.setWorkspace(json{{"spaces", {"Otro"}}}, 2);
    EXPECT_EQ(sidecar.request({{"action", "syncExchange"}, {"data", kLocal}, {"choice", "remote"}}),
              json({{"error", "No se ha podido procesar la solicitud."}}));
    EXPECT_EQ(sidecar.request({{"action", "syncLogout"}}), json({{"connected", false}}));
}
}  // namespace

TEST(SyncProcess, AccountCycleOverHTTPSWithTheDefaultServer) {
    REQUIRE_TEST_KEYRING();
    TestCertificates certificates{"sync.fenlow.test"};
    FakeAccountServer server(certificates.path("server.pem"), certificates.path("server.key"));
    TestProfile profile({{"accountServerURL", "https://sync.fenlow.test"},
                         {"caBundle", certificates.path("ca.pem")},
                         {"connectTo", {"sync.fenlow.test:443:127.0.0.1:" + std::to_string(server.port())}}});
    auto sidecar = profile.start();

    json registered =
        sidecar->request({{"action", "syncRegister"}, {"email", "ana@example.com"}, {"password", "clave"}});
    EXPECT_EQ(registered,
              json({{"connected", true}, {"email", "ana@example.com"}, {"server", "https://sync.fenlow.test"}}));
    ASSERT_EQ(server.requestsTo("/v1/register").size(), 1u);
    EXPECT_EQ(server.requestsTo("/v1/register")[0].header("Host"), "sync.fenlow.test");

    // First exchange of a new account uploads the local workspace.
    json uploaded = sidecar->request({{"action", "syncExchange"}, {"data", kLocal}});
    EXPECT_EQ(uploaded["connected"], true);
    EXPECT_EQ(uploaded["revision"], 1);
    EXPECT_EQ(uploaded["data"], kLocal);
    EXPECT_EQ(uploaded["server"], "https://sync.fenlow.test");
    EXPECT_EQ(server.workspaceData(), kLocal);
    const std::string user = uploaded["user"].get<std::string>();

    json committed = sidecar->request({{"action", "syncCommit"},
                                       {"data", kLocal},
                                       {"revision", 1},
                                       {"user", user},
                                       {"server", "https://sync.fenlow.test"}});
    ASSERT_EQ(committed["committed"], true) << committed;
    EXPECT_EQ(permissionsOf(profile.folder() / "sync-baseline.json"), 0600u);

    // Another process of the profile finds the session in the keychain.
    auto later = profile.start();
    EXPECT_EQ(later->request({{"action", "syncStatus"}}), json({{"connected", true},
                                                                {"email", "ana@example.com"},
                                                                {"server", "https://sync.fenlow.test"},
                                                                {"lastSync", committed["updated"]}}));

    // Another device changed the workspace: it comes down, the local one is kept as a backup.
    json remote = kLocal;
    remote["tabs"]["Casa"].push_back("https://example.org");
    server.setWorkspace(remote, 2);
    json downloaded = later->request({{"action", "syncExchange"}, {"data", kLocal}});
    EXPECT_EQ(downloaded["data"], remote);
    EXPECT_EQ(downloaded["revision"], 2);
    EXPECT_FALSE(downloaded.contains("conflict"));

    std::size_t backups = 0;
    for (const auto& [path, text] : filesBelow(profile.folder())) {
        // The bearer token lives in the keychain only.
        EXPECT_EQ(text.find("token-"), std::string::npos) << path;
        if (path.filename().string().starts_with("sync-before-download-")) {
            ++backups;
            EXPECT_EQ(json::parse(text), kLocal);
            EXPECT_EQ(permissionsOf(path), 0600u);
        }
    }
    EXPECT_EQ(backups, 1u);
    for (const json& reply : {registered, uploaded, committed, downloaded})
        EXPECT_EQ(reply.dump().find("token-"), std::string::npos) << reply;

    EXPECT_EQ(later->request({{"action", "syncLogout"}}), json({{"connected", false}}));
    ASSERT_EQ(server.requestsTo("/v1/logout").size(), 1u);
    EXPECT_EQ(server.requestsTo("/v1/logout")[0].header("Authorization").value_or("").substr(0, 13), "Bearer token-");
    EXPECT_EQ(sidecar->request({{"action", "syncStatus"}}), json({{"connected", false}}));
    EXPECT_TRUE(std::filesystem::exists(profile.folder() / "sync-baseline.json"));
}

TEST(SyncProcess, SessionsStayWithTheirProfile) {
    REQUIRE_TEST_KEYRING();
    FakeAccountServer server;
    server.addAccount("ana@example.com", "clave", "user-ana");
    TestProfile first, second;
    json login = {
        {"action", "syncLogin"}, {"server", server.baseURL()}, {"email", "ana@example.com"}, {"password", "clave"}};
    EXPECT_EQ(first.start()->request(login)["connected"], true);
    EXPECT_EQ(second.start()->request({{"action", "syncStatus"}}), json({{"connected", false}}));
    EXPECT_EQ(second.start()->request({{"action", "syncExchange"}, {"data", json::object()}}),
              json({{"connected", false}}));
    EXPECT_EQ(first.start()->request({{"action", "syncStatus"}})["connected"], true);
    EXPECT_EQ(first.start()->request({{"action", "syncLogout"}}), json({{"connected", false}}));
}

TEST(SyncProcess, AnswersThatAreNotJSONGetTheGenericSentence) {
    REQUIRE_TEST_KEYRING();
    FakeAccountServer server;
    server.answer("/v1/login", {502, "text/html", "<html>Bad gateway</html>", std::nullopt});
    TestProfile profile;
    auto sidecar = profile.start();
    json login = {{"action", "syncLogin"}, {"server", server.baseURL()}, {"email", "a"}, {"password", "b"}};
    EXPECT_EQ(sidecar->request(login), json({{"error", "No se ha podido procesar la solicitud."}}));
    // A NUL byte after the object ends nothing: the answer is not JSON.
    server.answer("/v1/login", {200, "application/json", std::string(R"({"token":"t","user":"u"})") + '\0' + "<html>",
                                std::nullopt});
    EXPECT_EQ(sidecar->request(login), json({{"error", "No se ha podido procesar la solicitud."}}));
    EXPECT_EQ(sidecar->request({{"action", "syncForgotPassword"}, {"server", "http://example.com"}}),
              json({{"error", "El servidor debe usar HTTPS. HTTP solo se admite en localhost para pruebas."}}));
    EXPECT_EQ(sidecar->request({{"action", "syncStatus"}}), json({{"connected", false}}));
}

namespace {

// A signed-in sidecar of a fresh profile against a plain-HTTP fake server.
std::unique_ptr<SidecarProcess> signedIn(const TestProfile& profile, FakeAccountServer& server) {
    server.addAccount("ana@example.com", "clave", "user-ana");
    auto sidecar = profile.start();
    json login = {
        {"action", "syncLogin"}, {"server", server.baseURL()}, {"email", "ana@example.com"}, {"password", "clave"}};
    EXPECT_EQ(sidecar->request(login)["connected"], true);
    return sidecar;
}

// The reply to a request written as text, as text.
std::string rawReply(SidecarProcess& sidecar, const std::string& request) {
    sidecar.writeRaw(SidecarProcess::frame(request));
    return sidecar.readFrame().value_or("(no reply)");
}

std::vector<std::string> backupTexts(const TestProfile& profile) {
    std::vector<std::string> texts;
    for (const auto& [path, text] : filesBelow(profile.folder()))
        if (path.filename().string().starts_with("sync-before-download-")) texts.push_back(text);
    return texts;
}

}  // namespace

// Numbers that a double cannot tell apart are different numbers: the server's
// change of one digit comes down with a backup of the local value, and every
// number the sidecar stores, sends or replies keeps the text it was given.
TEST(SyncProcess, NumbersBeyondADoubleKeepTheirValue) {
    REQUIRE_TEST_KEYRING();
    FakeAccountServer server;
    TestProfile profile;
    auto sidecar = signedIn(profile, server);
    // Keys in sorted order, as the sidecar writes them.
    const std::string local = R"({"f":0.1000000000000000000001,"n":123456789012345678901234})";
    const std::string commit =
        R"({"action":"syncCommit","revision":18446744073709551616,"user":"user-ana","server":")" + server.baseURL() +
        R"(","data":)" + local + "}";
    EXPECT_NE(rawReply(*sidecar, commit).find(R"("committed":true)"), std::string::npos);
    std::ifstream in(profile.folder() / "sync-baseline.json");
    const std::string baseline{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(baseline.find(R"("revision":18446744073709551616)"), std::string::npos) << baseline;
    EXPECT_NE(baseline.find(R"("data":)" + local), std::string::npos) << baseline;

    // Only the server changed: download, and the local value is kept first.
    const std::string remote = R"({"f":0.1000000000000000000001,"n":123456789012345678901235})";
    server.answer("GET /v1/workspace",
                  {200, "application/json", R"({"revision":9223372036854775808,"data":)" + remote + "}", "1"});
    const std::string exchange = R"({"action":"syncExchange","data":)" + local + "}";
    const std::string downloaded = rawReply(*sidecar, exchange);
    EXPECT_NE(downloaded.find(R"("data":)" + remote), std::string::npos) << downloaded;
    EXPECT_NE(downloaded.find(R"("revision":9223372036854775808)"), std::string::npos) << downloaded;
    EXPECT_EQ(backupTexts(profile), std::vector<std::string>{local});

    // The upload sends the local value and the server's revision as they came.
    server.answer("POST /v1/workspace",
                  {200, "application/json", R"({"revision":9223372036854775809,"data":)" + local + "}", "1"});
    rawReply(*sidecar, R"({"action":"syncExchange","choice":"local","data":)" + local + "}");
    ASSERT_EQ(server.requestsTo("/v1/workspace").size(), 3u);
    EXPECT_EQ(server.requestsTo("/v1/workspace")[2].body,
              R"({"data":)" + local + R"(,"revision":9223372036854775808})");
}

// A locked keyring keeps the session: the sign-out says it failed, sends
// nothing, and once the keyring is unlocked the session is still there.
TEST(SyncProcess, LogoutWithALockedKeyringFailsAndKeepsTheSession) {
    REQUIRE_TEST_KEYRING();
    FakeAccountServer server;
    TestProfile profile;
    auto sidecar = signedIn(profile, server);
    {
        LockedTestKeyring keyring;
        EXPECT_EQ(sidecar->request({{"action", "syncLogout"}}),
                  json({{"error", "No se ha podido cerrar la sesión en el llavero."}}));
    }
    EXPECT_TRUE(server.requestsTo("/v1/logout").empty());
    EXPECT_EQ(sidecar->request({{"action", "syncStatus"}})["connected"], true);
    EXPECT_EQ(sidecar->request({{"action", "syncLogout"}}), json({{"connected", false}}));
    EXPECT_EQ(sidecar->request({{"action", "syncStatus"}}), json({{"connected", false}}));
}

// A number beyond the range of a double is a number like any other: kept as
// its text, compared by its value and written back as it came.
TEST(SyncProcess, NumbersBeyondTheRangeOfADoubleAreKeptAsText) {
    REQUIRE_TEST_KEYRING();
    FakeAccountServer server;
    TestProfile profile;
    auto sidecar = signedIn(profile, server);
    const std::string local = R"({"big":2e308,"n":1})";
    const auto commit = [&](const std::string& revision) {
        return rawReply(*sidecar, R"({"action":"syncCommit","revision":)" + revision +
                                      R"(,"user":"user-ana","server":")" + server.baseURL() + R"(","data":)" + local +
                                      "}");
    };
    EXPECT_EQ(commit("-1e400"), R"({"error":"Confirmación de sincronización no válida."})");
    EXPECT_EQ(commit("1e-400"), R"({"error":"Confirmación de sincronización no válida."})");
    EXPECT_NE(commit(std::string(309, '9')).find(R"("committed":true)"), std::string::npos);
    EXPECT_NE(commit("1e400").find(R"("committed":true)"), std::string::npos);
    std::ifstream in(profile.folder() / "sync-baseline.json");
    const std::string baseline{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(baseline.find(R"("revision":1e400)"), std::string::npos) << baseline;
    EXPECT_NE(baseline.find(R"("data":)" + local), std::string::npos) << baseline;

    // The server's answer holds such numbers too: only it changed, so it comes down.
    const std::string remote = R"({"big":2e308,"n":-1e400})";
    server.answer("GET /v1/workspace", {200, "application/json", R"({"revision":1e401,"data":)" + remote + "}", "1"});
    const std::string downloaded = rawReply(*sidecar, R"({"action":"syncExchange","data":)" + local + "}");
    EXPECT_NE(downloaded.find(R"("data":)" + remote), std::string::npos) << downloaded;
    EXPECT_NE(downloaded.find(R"("revision":1e401)"), std::string::npos) << downloaded;
    EXPECT_EQ(backupTexts(profile), std::vector<std::string>{local});
}

// A hostile server's 100,000 nested arrays are refused like any answer that
// is not usable JSON, and the process goes on.
TEST(SyncProcess, DeeplyNestedServerDataIsRefusedWithoutEndingTheProcess) {
    REQUIRE_TEST_KEYRING();
    FakeAccountServer server;
    TestProfile profile;
    auto sidecar = signedIn(profile, server);
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    server.answer("GET /v1/workspace", {200, "application/json", R"({"revision":1,"data":{"d":)" + deep + "}}", "1"});
    EXPECT_EQ(sidecar->request({{"action", "syncExchange"}, {"data", kLocal}}),
              json({{"error", "No se ha podido procesar la solicitud."}}));
    EXPECT_EQ(sidecar->request({{"action", "syncStatus"}})["connected"], true);
}

// The baseline and backups are not written where another user could replace
// or remove them; the refusal is a file failure, answered with the generic
// sentence. (CI runs the tests as root, so "another user" is uid 65534.)
TEST(SyncProcess, SyncFilesAreNotWrittenInAFolderAnotherUserControls) {
    REQUIRE_TEST_KEYRING();
    FakeAccountServer server;
    TestProfile profile;
    auto sidecar = signedIn(profile, server);
    const json commit = {{"action", "syncCommit"},
                         {"data", kLocal},
                         {"revision", 1},
                         {"user", "user-ana"},
                         {"server", server.baseURL()}};
    for (mode_t mode : {0777, 0775, 01777}) {
        ::chmod(profile.folder().c_str(), mode);
        EXPECT_EQ(sidecar->request(commit), json({{"error", "No se ha podido procesar la solicitud."}})) << mode;
    }
    if (::geteuid() == 0) {
        ::chmod(profile.folder().c_str(), 0700);
        ASSERT_EQ(::chown(profile.folder().c_str(), 65534, 65534), 0);
        EXPECT_EQ(sidecar->request(commit), json({{"error", "No se ha podido procesar la solicitud."}}));
        ASSERT_EQ(::chown(profile.folder().c_str(), 0, 0), 0);
    }
    ::chmod(profile.folder().c_str(), 0775);
    server.setWorkspace(json{{"spaces", {"Otro"}}}, 2);
    EXPECT_EQ(sidecar->request({{"action", "syncExchange"}, {"data", kLocal}, {"choice", "remote"}}),
              json({{"error", "No se ha podido procesar la solicitud."}}));
    ::chmod(profile.folder().c_str(), 0700);
    EXPECT_FALSE(std::filesystem::exists(profile.folder() / "sync-baseline.json"));
    EXPECT_TRUE(backupTexts(profile).empty());
    EXPECT_EQ(sidecar->request(commit)["committed"], true);
}

// The baseline and the backup go to the folder that was checked: a profile
// path through a link of the user's that leads to another user's link in a
// sticky shared folder is refused, since that user could point it elsewhere
// between one step and the next. (Root runs the tests in CI, so "another
// user" is uid 65534.)
TEST(SyncProcess, SyncFilesAreNotWrittenThroughAnotherUsersLink) {
    REQUIRE_TEST_KEYRING();
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link away";
    FakeAccountServer server;
    TestProfile links(nullptr);
    const std::filesystem::path real = links.folder() / "real";
    const std::filesystem::path shared = links.folder() / "shared";
    std::filesystem::create_directory(real);
    std::filesystem::create_directory(shared);
    ::chmod(real.c_str(), 0700);
    ::chmod(shared.c_str(), 01777);
    std::filesystem::create_symlink(real, shared / "theirs");
    ASSERT_EQ(::lchown((shared / "theirs").c_str(), 65534, 65534), 0);
    std::filesystem::create_symlink(shared / "theirs", links.folder() / "mine");

    SidecarProcess sidecar({"--profile-scope=" + (links.folder() / "mine").string()});
    expectSyncFilesRefused(sidecar, server);
    EXPECT_TRUE(std::filesystem::is_empty(real));
}

// The empty profile scope names no folder: the sync files do not go to the
// working folder (nor the settings come from the root); writing them is
// refused as in a folder that is not the user's alone.
TEST(SyncProcess, TheEmptyScopeHasNoProfileFolder) {
    REQUIRE_TEST_KEYRING();
    FakeAccountServer server;
    TestProfile working;
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(working.folder());
    SidecarProcess sidecar({"--profile-scope="});
    std::filesystem::current_path(previous);
    expectSyncFilesRefused(sidecar, server);
    // Only the settings file is there.
    EXPECT_EQ(filesBelow(working.folder()).size(), 1u);
}
