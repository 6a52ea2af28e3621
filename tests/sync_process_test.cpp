// The workspace sync client through the sidecar binary, a real keyring and a
// fake account server: a whole account cycle over HTTPS with the default
// server address from the profile's settings, sessions that outlive a process
// and stay apart per profile, the files left in the profile folder, and the
// host's generic sentence for an answer that is not JSON.

#include "fake_account_server.h"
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
#include <sys/stat.h>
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

mode_t permissionsOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

const json kLocal = {{"spaces", {"Casa", "Trabajo"}},
                     {"spaceAppearance", {{{"spaceId", "s1"}, {"color", "red"}}, {{"spaceId", "s2"}}}},
                     {"tabs", {{"Casa", {"https://example.com"}}}}};

}  // namespace

TEST(SyncProcess, AccountCycleOverHTTPSWithTheDefaultServer) {
    REQUIRE_TEST_KEYRING();
    TestCertificates certificates{"sync.fenlow.test"};
    FakeAccountServer server(certificates.path("server.pem"), certificates.path("server.key"));
    TestProfile profile({{"accountServerURL", "https://sync.fenlow.test"},
                         {"caBundle", certificates.path("ca.pem")},
                         {"connectTo", {"sync.fenlow.test:443:127.0.0.1:" + std::to_string(server.port())}}});
    auto sidecar = profile.start();

    json registered = sidecar->request({{"action", "syncRegister"}, {"email", "ana@example.com"}, {"password", "clave"}});
    EXPECT_EQ(registered, json({{"connected", true}, {"email", "ana@example.com"}, {"server", "https://sync.fenlow.test"}}));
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

    json committed = sidecar->request(
        {{"action", "syncCommit"}, {"data", kLocal}, {"revision", 1}, {"user", user}, {"server", "https://sync.fenlow.test"}});
    ASSERT_EQ(committed["committed"], true) << committed;
    EXPECT_EQ(permissionsOf(profile.folder() / "sync-baseline.json"), 0600u);

    // Another process of the profile finds the session in the keychain.
    auto later = profile.start();
    EXPECT_EQ(later->request({{"action", "syncStatus"}}),
              json({{"connected", true}, {"email", "ana@example.com"}, {"server", "https://sync.fenlow.test"},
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
    json login = {{"action", "syncLogin"}, {"server", server.baseURL()}, {"email", "ana@example.com"}, {"password", "clave"}};
    EXPECT_EQ(first.start()->request(login)["connected"], true);
    EXPECT_EQ(second.start()->request({{"action", "syncStatus"}}), json({{"connected", false}}));
    EXPECT_EQ(second.start()->request({{"action", "syncExchange"}, {"data", json::object()}}), json({{"connected", false}}));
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
    EXPECT_EQ(sidecar->request({{"action", "syncForgotPassword"}, {"server", "http://example.com"}}),
              json({{"error", "El servidor debe usar HTTPS. HTTP solo se admite en localhost para pruebas."}}));
    EXPECT_EQ(sidecar->request({{"action", "syncStatus"}}), json({{"connected", false}}));
}
