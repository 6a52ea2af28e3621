// The sync actions against a fake account server on 127.0.0.1 with an
// in-memory keychain: sign-in and its refusals, recovery requests, sign-out,
// status, the baseline commit and the order of the action table.

#include "sync/sync_actions.h"

#include "fake_account_server.h"
#include "file_permissions.h"
#include "host/keychain_store.h"
#include "sync/sync_session.h"
#include "sync_test_profile.h"

#include <fstream>
#include <iterator>

namespace {

const Json kSignedOut = {{"connected", false}};

// Each test runs on a new fixture, so the fake server starts with one account and no requests.
// Tests that count requests or index into them rely on this.
class SyncActions : public SyncTestProfile {
protected:
    void SetUp() override {
        SyncTestProfile::SetUp();
        server.addAccount("ana@example.com", "clave", "user-ana");
    }
    // Signs in through the real action, so the session is stored just as in use. The password is
    // fixed: another account must be added with the same one to sign in here.
    Json login(const std::string& email = "ana@example.com") {
        return handleSyncAction(
            {{"action", "syncLogin"}, {"server", server.baseURL()}, {"email", email}, {"password", "clave"}});
    }
    // Reads the keychain item itself instead of loadSyncSession, so the tests see every key that
    // was stored.
    Json storedSession() { return Json::parse(keychainRead(WorkspaceSync::sessionKey)); }
    // A commit that is accepted after login(): user and server equal those of the stored session.
    // Tests change one member at a time, so a refusal can be put down to that member.
    Json commitRequest() {
        return {{"action", "syncCommit"},
                {"data", {{"spaces", {"Casa"}}}},
                {"revision", 1},
                {"user", "user-ana"},
                {"server", server.baseURL()}};
    }

    FakeAccountServer server;
};

}  // namespace

// The stored session keeps keys the client does not use, such as plan, while the caller gets only
// connected, email and server and never sees the token.
TEST_F(SyncActions, LoginStoresTheWholeReplyWithTheValidatedServer) {
    // The server's own `server` key is replaced by the address that was used.
    server.answer(
        "/v1/login",
        {200, "application/json",
         R"({"token":"t-1","user":"user-ana","email":"ana@example.com","server":"https://evil.example","plan":"pro"})",
         std::nullopt});
    Json reply = handleSyncAction({{"action", "syncLogin"},
                                   {"server", " \n" + server.baseURL() + "/ "},
                                   {"email", "ana@example.com"},
                                   {"password", "clave"}});
    // The surrounding blanks and newline are trimmed but the final slash stays, so this is the
    // address stored and reported.
    const std::string address = server.baseURL() + "/";
    EXPECT_EQ(reply, Json({{"connected", true}, {"email", "ana@example.com"}, {"server", address}}));
    EXPECT_EQ(storedSession(), Json({{"token", "t-1"},
                                     {"user", "user-ana"},
                                     {"email", "ana@example.com"},
                                     {"server", address},
                                     {"plan", "pro"}}));
    // Nothing has been committed yet, so there is no baseline and lastSync is empty.
    EXPECT_EQ(handleSyncAction({{"action", "syncStatus"}}),
              Json({{"connected", true}, {"email", "ana@example.com"}, {"server", address}, {"lastSync", ""}}));
}

// Checking the values is left to the server: email and password are copied with whatever type they
// have.
TEST_F(SyncActions, RegisterSendsTheValuesUncheckedAndSignsIn) {
    Json reply = handleSyncAction(
        {{"action", "syncRegister"}, {"server", server.baseURL()}, {"email", "luis@example.com"}, {"password", "x"}});
    EXPECT_EQ(reply["connected"], true);
    EXPECT_EQ(stringValue(storedSession(), "token").value_or("").substr(0, 6), "token-");

    // Missing values go out as empty strings, others exactly as given.
    failureOf([&] { handleSyncAction({{"action", "syncRegister"}, {"server", server.baseURL()}}); });
    // The outcome of these two calls is not checked here; only the bodies that reached the server
    // matter.
    failureOf([&] {
        handleSyncAction({{"action", "syncLogin"}, {"server", server.baseURL()}, {"email", 12}, {"password", nullptr}});
    });
    auto requests = server.requests();
    // The register call above is request 0, so the two bodies of interest are 1 and 2. The
    // assertion guards the indexing.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(Json::parse(requests[1].body), Json({{"email", ""}, {"password", ""}}));
    EXPECT_EQ(Json::parse(requests[2].body), Json({{"email", 12}, {"password", nullptr}}));
}

// None of these outcomes reaches saveSyncSession: a pending verification returns early, a reply
// without a string token and user throws, and an error status throws the server's own sentence.
// The string "true" is not the boolean, so that row goes on to the token check and fails for its
// missing user.
TEST_F(SyncActions, RefusedOrUnfinishedSignInKeepsTheEarlierSession) {
    login();
    const Json earlier = storedSession();
    const struct {
        const char* reply;
        int status;
        std::string failure;
    } cases[] = {
        {R"({"verificationRequired":true,"email":"ana@example.com","hint":"mira tu correo"})", 200, ""},
        {R"({"token":7,"user":"user-ana"})", 200, "Respuesta de cuenta no válida."},
        {R"({"token":"t"})", 200, "Respuesta de cuenta no válida."},
        {R"({"verificationRequired":"true","token":"t"})", 200, "Respuesta de cuenta no válida."},
        {R"({"error":"Correo o contraseña incorrectos."})", 401, "Correo o contraseña incorrectos."},
    };
    for (const auto& c : cases) {
        server.answer("/v1/login", {c.status, "application/json", c.reply, std::nullopt});
        Json reply;
        EXPECT_EQ(failureOf([&] { reply = login(); }), c.failure) << c.reply;
        // An empty failure marks the row that does not throw; its reply must come back whole,
        // extra keys included.
        if (c.failure.empty()) {
            EXPECT_EQ(reply, Json::parse(c.reply));
        }
        EXPECT_EQ(storedSession(), earlier) << c.reply;
    }
}

// All four actions obtain the address from syncServerFromRequest before they build a request. An
// address in a private network is still not localhost, so plain HTTP to it is refused.
TEST_F(SyncActions, UnusableAddressIsRefusedBeforeAnythingIsSent) {
    for (const char* action : {"syncLogin", "syncRegister", "syncResendVerification", "syncForgotPassword"}) {
        EXPECT_EQ(failureOf([&] {
                      handleSyncAction({{"action", action}, {"server", "http://192.168.0.2:8080"}});
                  }),
                  "El servidor debe usar HTTPS. HTTP solo se admite en localhost para pruebas.")
            << action;
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(SyncActions, RecoveryRequestsPassTheServerReplyThrough) {
    // Signing in first puts a token in the keychain; without it the missing Authorization header
    // checked below would prove nothing.
    login();
    const struct {
        const char* action;
        const char* path;
    } cases[] = {{"syncResendVerification", "/v1/resend-verification"}, {"syncForgotPassword", "/v1/forgot-password"}};
    for (const auto& c : cases) {
        Json reply =
            handleSyncAction({{"action", c.action}, {"server", server.baseURL()}, {"email", "ana@example.com"}});
        EXPECT_EQ(reply, Json({{"sent", true}}));
        auto sent = server.requestsTo(c.path);
        ASSERT_EQ(sent.size(), 1u) << c.path;
        EXPECT_EQ(Json::parse(sent[0].body), Json({{"email", "ana@example.com"}}));
        EXPECT_FALSE(sent[0].header("Authorization")) << c.path;
    }
}

// Without a session the dispatcher answers signed out before it looks at the remaining names, so
// even an unknown action gets that reply and not an error.
TEST_F(SyncActions, SessionBoundActionsWithoutASessionAnswerSignedOut) {
    for (const char* action : {"sync", "syncLogout", "syncCommit", "syncExchange", "syncSomethingElse"})
        EXPECT_EQ(handleSyncAction({{"action", action}, {"data", Json::object()}}), kSignedOut) << action;
    EXPECT_EQ(handleSyncAction({{"action", "syncStatus"}}), kSignedOut);
    EXPECT_TRUE(server.requests().empty());

    login();
    // With a session the same unknown names reach the final throw. "syncstatus" shows that action
    // names are case-sensitive.
    for (const char* action : {"sync", "syncSomethingElse", "syncstatus"})
        EXPECT_EQ(failureOf([&] {
                      handleSyncAction({{"action", action}});
                  }),
                  "Solicitud de sincronización no válida.")
            << action;
}

// Sign-out has two parts, telling the server and deleting the keychain item, and only the second
// decides the result.
TEST_F(SyncActions, LogoutEndsTheSessionEvenWhenTheServerIsGone) {
    login();
    // Taken before the logout, which deletes the item it is read from.
    const std::string token = stringValue(storedSession(), "token").value();
    EXPECT_EQ(handleSyncAction({{"action", "syncLogout"}}), kSignedOut);
    auto sent = server.requestsTo("/v1/logout");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + token);
    EXPECT_EQ(sent[0].body, "{}");
    EXPECT_FALSE(keychainContains(WorkspaceSync::sessionKey));

    // A session whose server no longer answers.
    std::optional<FakeAccountServer> gone;
    gone.emplace();
    gone->addAccount("ana@example.com", "clave", "user-ana");
    handleSyncAction(
        {{"action", "syncLogin"}, {"server", gone->baseURL()}, {"email", "ana@example.com"}, {"password", "clave"}});
    // Destroys the server while the stored session still names its address, so the logout request
    // fails and signOut has to swallow the exception.
    gone.reset();
    EXPECT_EQ(handleSyncAction({{"action", "syncLogout"}}), kSignedOut);
    EXPECT_FALSE(keychainContains(WorkspaceSync::sessionKey));
    // With no session left signOut receives nullptr, sends nothing and still answers signed out,
    // so repeating a logout is harmless.
    EXPECT_EQ(handleSyncAction({{"action", "syncLogout"}}), kSignedOut);
}

// Each row spoils one member of a valid request. User and server are compared exactly, so another
// letter case or one extra slash is enough for a refusal, even where the address would lead to the
// same place.
TEST_F(SyncActions, CommitChecksEveryValueBeforeWriting) {
    login();
    const struct {
        const char* key;
        Json value;
    } cases[] = {
        {"data", Json::array()},
        {"data", "x"},
        {"revision", 0},
        {"revision", -3},
        {"revision", 1.5},
        {"revision", "2"},
        {"revision", nullptr},
        {"user", "USER-ANA"},
        {"user", 5},
        {"server", server.baseURL() + "/"},
        {"server", "https://sync.example.com"},
    };
    for (const auto& c : cases) {
        Json request = commitRequest();
        request[c.key] = c.value;
        EXPECT_EQ(failureOf([&] { handleSyncAction(request); }), "Confirmación de sincronización no válida.")
            << c.key << "=" << c.value;
    }
    // A missing key takes another path than a wrong value: stringValue is empty, as it is for the
    // user 5 above.
    Json missingUser = commitRequest();
    missingUser.erase("user");
    EXPECT_EQ(failureOf([&] { handleSyncAction(missingUser); }), "Confirmación de sincronización no válida.");
    // The first accepted commit creates the folder, so its absence shows that no refused request
    // got as far as writing.
    EXPECT_FALSE(std::filesystem::exists(folder()));
}

TEST_F(SyncActions, CommitWritesAPrivateBaselineThatStatusReports) {
    login();
    Json reply = handleSyncAction(commitRequest());
    EXPECT_EQ(reply["committed"], true);
    const std::string updated = reply["updated"].get<std::string>();
    EXPECT_TRUE(matchesShape(updated, "9999-99-99T99:99:99Z")) << updated;
    // The modes are compared exactly: folders and file give nothing to the group or to others.
    EXPECT_EQ(permissionsOf(folder()), 0700u);
    EXPECT_EQ(permissionsOf(folder().parent_path()), 0700u);
    EXPECT_EQ(permissionsOf(syncBaselineURL()), 0600u);

    std::ifstream in(syncBaselineURL());
    Json baseline = Json::parse(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    EXPECT_EQ(baseline, Json({{"user", "user-ana"},
                              {"server", server.baseURL()},
                              {"revision", 1},
                              {"data", {{"spaces", {"Casa"}}}},
                              {"updated", updated}}));
    EXPECT_EQ(handleSyncAction({{"action", "syncStatus"}})["lastSync"], updated);

    // A second commit replaces the baseline instead of merging into it. The revision 4.0 is a
    // floating-point number with an integral value, so it is accepted, and it equals 4 below
    // because JSON numbers compare by value.
    Json second = commitRequest();
    second["revision"] = 4.0;
    second["data"] = {{"spaces", {"Casa", "Trabajo"}}};
    handleSyncAction(second);
    EXPECT_EQ(loadSyncBaseline(storedSession()).value()["revision"], 4);
    EXPECT_EQ(loadSyncBaseline(storedSession()).value()["data"]["spaces"].size(), 2u);
}

// Signing in as another account leaves the baseline on disk, but it is ignored while its user
// differs from the session's. Ana's later login finds it again, so lastSync is no longer empty.
TEST_F(SyncActions, BaselineCountsOnlyForItsOwnAccountAndServer) {
    server.addAccount("eva@example.com", "clave", "user-eva");
    login();
    handleSyncAction(commitRequest());
    login("eva@example.com");
    EXPECT_EQ(handleSyncAction({{"action", "syncStatus"}})["lastSync"], "");
    login();
    EXPECT_NE(handleSyncAction({{"action", "syncStatus"}})["lastSync"], "");

    // The baseline file never holds the session's token.
    std::ifstream in(syncBaselineURL());
    std::string text(std::istreambuf_iterator<char>(in), {});
    // The fake server's tokens begin with "token-", so this search finds one whatever its ending.
    EXPECT_EQ(text.find("token-"), std::string::npos);
}

// Text that is not JSON, an array and a bare string all count as no session. Status and exchange
// then answer signed out instead of failing, and the user can simply sign in again.
TEST_F(SyncActions, UnreadableSessionCountsAsSignedOut) {
    for (const char* stored : {"not json", "[1,2]", "\"text\""}) {
        keychainSave(WorkspaceSync::sessionKey, stored);
        EXPECT_EQ(handleSyncAction({{"action", "syncStatus"}}), kSignedOut) << stored;
        EXPECT_EQ(handleSyncAction({{"action", "syncExchange"}, {"data", Json::object()}}), kSignedOut) << stored;
    }
}

// Any integral revision of at least 1 is confirmed, however large, and stored
// with its value: as it was written, or as the double that holds it exactly.
TEST_F(SyncActions, CommitTakesEveryIntegralRevisionAndStoresItsValue) {
    // Integrality is judged on the written number, not on its nearest double:
    // 1.000000000000000000001 would round to 1 but is refused, while the same digits with e21 are
    // whole and accepted. 1.5e3 is 1500 and passes; 0e5 is zero, below the minimum of 1. One
    // refused row has an exponent too large for 64 bits.
    login();
    const struct {
        const char* revision;
        const char* stored;  // nullptr: refused
    } cases[] = {
        {"9223372036854775807", "9223372036854775807"},
        {"9223372036854775808", "9223372036854775808"},
        {"18446744073709551615", "18446744073709551615"},
        {"18446744073709551616", "18446744073709551616"},
        {"123456789012345678901234", "123456789012345678901234"},
        {"1.000000000000000000001e21", "1.000000000000000000001e21"},
        {"1e30", "1e+30"},
        {"1.5e3", "1500.0"},
        {"1.000000000000000000001", nullptr},
        {"0.5", nullptr},
        {"-18446744073709551616", nullptr},
        {"0e5", nullptr},
        {"1e-400", nullptr},
        {"1e-999999999999999999999", nullptr},
        {"-1e30", nullptr},
    };
    for (const auto& c : cases) {
        Json request = commitRequest();
        // Parsed from text because a C++ literal could not carry these values:
        // 123456789012345678901234 fits neither a 64-bit integer nor a double exactly.
        request["revision"] = parseJson(std::string("[") + c.revision + "]").value().at(0);
        if (!c.stored) {
            EXPECT_EQ(failureOf([&] { handleSyncAction(request); }), "Confirmación de sincronización no válida.")
                << c.revision;
            continue;
        }
        EXPECT_EQ(handleSyncAction(request)["committed"], true) << c.revision;
        // Opened anew in each round, since every accepted commit replaces the file.
        std::ifstream in(syncBaselineURL());
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // Searches the raw text, because parsing it again could hide a change in how the number is
        // written. The closing comma marks the end of the number, so a longer one with the same
        // beginning does not match.
        EXPECT_NE(text.find(std::string("\"revision\":") + c.stored + ","), std::string::npos) << text;
    }
}
