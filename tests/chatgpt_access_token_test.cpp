// The access token of the active ChatGPT account through "models": used as
// stored while it lasts, refreshed at the fake authorization server when it
// runs out, and left untouched by every failed refresh.

#include "chatgpt_profile.h"

#include <chrono>

using Json = nlohmann::json;

namespace {

// A "models" request needs a usable access token, so sending it is how the tests make the sidecar
// decide between the stored token and a refresh.
const Json kModels = {{"action", "models"}, {"provider", "openai"}};
// The ID the fake server issues to the first sign-in. It is the key of the record in the registry
// and also the client_id a refresh sends.
const std::string kAccount = "oaiapp_new1";

// Seconds since the epoch as a double, the unit and scale of "expires_at" in the record.
double now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Starts from one account signed in through the sidecar. Tests then edit the stored registry and
// send a request. request() starts a new sidecar for each call, so the edit is picked up from the
// keychain rather than from a running process.
class ChatGPTAccessToken : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_TEST_KEYRING();
        // A real sign-in fills the record, so the tests change one detail of a complete record
        // instead of building one by hand. A failure here is fatal and keeps the test body from
        // running.
        ASSERT_EQ(profile_.request({{"action", "chatgptLogin"}, {"provider", "openai"}})["connected"], true);
    }

    // Returns a copy, so a record taken before a request stays as it was for the later comparison.
    Json record() const { return profile_.registry()["accounts"][kAccount]; }
    // Reads the whole registry, lets the callback edit the account in place and writes everything
    // back, which keeps "active" and other top-level keys.
    void changeRecord(const std::function<void(Json&)>& change) const {
        Json registry = profile_.registry();
        change(registry["accounts"][kAccount]);
        profile_.setRegistry(registry);
    }
    // Includes the code exchange of the sign-in, so the count is already 1 when a test starts.
    // Compare differences, not totals.
    std::size_t tokenRequests() const { return server_.requestsTo("/api/accounts/oauth/token").size(); }

    // Must stay above profile_, whose constructor reads the server's settings, port and CA path.
    FakeAuthServer server_;
    ChatGPTProfile profile_{server_};
};

// The cases run on one account in order, so a refreshed case leaves new tokens behind for the next
// one.
TEST_F(ChatGPTAccessToken, TheStoredTokenServesUntilAMinuteBeforeItsExpiry) {
    // The times are computed once, when the table is built, and grow older while the loop runs.
    // The 65 s case therefore comes first: it has 5 s before it drops to the 60 s limit. The 60 s
    // case is already below it when the sidecar looks. A number written as a string counts as no
    // expiry, even an hour ahead.
    const struct {
        const char* name;
        Json expiresAt;  // null removes the key
        bool refreshed;
    } cases[] = {
        {"65 s ahead", now() + 65, false},  // a few seconds of slack for the process start
        {"60 s ahead", now() + 60, true},  {"expired", now() - 10, true},
        {"absent", nullptr, true},         {"a string", std::to_string(now() + 3600), true},
    };
    for (const auto& c : cases) {
        changeRecord([&](Json& record) {
            if (c.expiresAt.is_null())
                record.erase("expires_at");
            else
                record["expires_at"] = c.expiresAt;
        });
        // Taken after the edit, so an unrefreshed record can be compared whole, its changed expiry
        // included.
        const Json before = record();
        const std::size_t requestsBefore = tokenRequests();

        EXPECT_EQ(profile_.request(kModels)["models"], Json({"gpt-5"})) << c.name;
        EXPECT_EQ(tokenRequests() - requestsBefore, c.refreshed ? 1u : 0u) << c.name;
        const Json after = record();
        if (!c.refreshed) {
            EXPECT_EQ(after, before) << c.name;
            continue;
        }
        // Both tokens are replaced on a refresh. The next case must send the new refresh token,
        // which is why the expected body below is built from this case's "before".
        EXPECT_NE(after["access_token"], before["access_token"]) << c.name;
        EXPECT_NE(after["refresh_token"], before["refresh_token"]) << c.name;
        // get<double>() throws on a string, so this also shows that the text expiry was replaced
        // by a number.
        EXPECT_GT(after["expires_at"].get<double>(), now() + 3500) << c.name;
        // The list holds at least the sign-in's exchange, so back() has an element even if the
        // count above was wrong.
        const auto refresh = server_.requestsTo("/api/accounts/oauth/token").back();
        // Compares the exact form: fields in alphabetical order and the resource percent-encoded.
        // The token is inserted as it is, which holds while the fake server's tokens need no
        // encoding.
        EXPECT_EQ(refresh.body, "client_id=" + kAccount + "&grant_type=refresh_token&refresh_token=" +
                                    before["refresh_token"].get<std::string>() +
                                    "&resource=https%3A%2F%2Fauth.fenlow.test%2Fv1")
            << c.name;
    }
}

TEST_F(ChatGPTAccessToken, ARefreshTakesTheNewIdentityDetailsOfTheSameSubject) {
    // Zero is long past, so the next request has to refresh. Each round below sets it again
    // because a successful refresh stores a later time.
    changeRecord([](Json& record) { record["expires_at"] = 0; });
    // Without an ID token in the reply there are no new identity details, and the stored ones must
    // survive while the access token changes.
    server_.setRefreshCarriesIDToken(false);
    const Json before = record();
    ASSERT_EQ(profile_.request(kModels)["models"], Json({"gpt-5"}));
    Json after = record();
    EXPECT_EQ(after["id_token"], before["id_token"]);
    EXPECT_EQ(after["email"], before["email"]);
    EXPECT_NE(after["access_token"], before["access_token"]);

    server_.setRefreshCarriesIDToken(true);
    // Same subject with another address: the subject decides whether the refresh is accepted, the
    // address is only taken over.
    server_.setIdentity({"user-1", "nueva@example.test"});
    changeRecord([](Json& record) { record["expires_at"] = 0; });
    ASSERT_EQ(profile_.request(kModels)["models"], Json({"gpt-5"}));
    after = record();
    EXPECT_EQ(after["email"], "nueva@example.test");
    EXPECT_NE(after["id_token"], before["id_token"]);

    // An ID token without an address keeps the last known one. A new sign-in behaves differently
    // and stores a placeholder label.
    server_.setIdentity({"user-1", std::nullopt});
    changeRecord([](Json& record) { record["expires_at"] = 0; });
    ASSERT_EQ(profile_.request(kModels)["models"], Json({"gpt-5"}));
    EXPECT_EQ(record()["email"], "nueva@example.test");
    EXPECT_EQ(profile_.registry()["active"], kAccount);
}

TEST_F(ChatGPTAccessToken, AFailedRefreshLeavesTheRecordAsItWas) {
    // Shared by two rows: a refresh token the server does not know and a plain 401 give the same
    // sentence.
    const std::string expired =
        "La autorización de ChatGPT ha caducado o no está disponible. Vuelve a continuar con ChatGPT.";
    using Arrange = std::function<void(FakeAuthServer&, Json & record)>;
    // The status and body are captured by value because the returned function runs later, in the
    // loop, when the arguments are gone.
    auto answer = [](int status, std::string body) -> Arrange {
        return [status, body](FakeAuthServer& server, Json&) {
            server.answerPathWith("/api/accounts/oauth/token", status, body);
        };
    };
    // "sent" tells whether the token endpoint is asked at all. Without a refresh token, access
    // token or client ID the sidecar answers on its own, while a missing subject is only noticed
    // after the server has replied.
    const struct {
        const char* name;
        Arrange arrange;
        std::string sentence;
        bool sent;
    } cases[] = {
        {"another subject",
         [](FakeAuthServer& server, Json&) {
             server.setIdentity({"user-2", std::nullopt});
         },
         "La identidad de la sesión ha cambiado. Vuelve a conectar ChatGPT.", true},
        {"record without subject", [](FakeAuthServer&, Json& record) { record.erase("subject"); },
         "La identidad de la sesión ha cambiado. Vuelve a conectar ChatGPT.", true},
        {"no refresh token", [](FakeAuthServer&, Json& record) { record.erase("refresh_token"); },
         "Vuelve a continuar con ChatGPT para renovar la conexión.", false},
        {"refresh token refused", [](FakeAuthServer&, Json& record) { record["refresh_token"] = "rt-unknown"; },
         expired, true},
        {"status 401", answer(401, "{}"), expired, true},
        {"status 302", answer(302, ""),
         "No se ha podido completar la autorización de ChatGPT (HTTP 302). Inténtalo de nuevo.", true},
        {"status 500", answer(500, "{}"),
         "No se ha podido completar la autorización de ChatGPT (HTTP 500). Inténtalo de nuevo.", true},
        {"an array", answer(200, "[]"), "Respuesta de autenticación no válida.", true},
        {"an empty body", answer(200, ""), "ChatGPT no ha devuelto una sesión renovable válida.", true},
        {"not JSON", answer(200, "<html>"), "No se ha podido procesar la solicitud.", true},
        {"signed out", [](FakeAuthServer&, Json& record) { record.erase("access_token"); },
         "Continúa con ChatGPT para conectar tu cuenta en este perfil.", false},
        {"no client id", [](FakeAuthServer&, Json& record) { record.erase("client_id"); },
         "Continúa con ChatGPT para conectar tu cuenta en este perfil.", false},
    };
    for (const auto& c : cases) {
        // Each row gets its own server and profile, so a canned answer or changed identity does
        // not reach the next row.
        FakeAuthServer server;
        ChatGPTProfile profile(server);
        // Comes before arrange(), since a canned answer on the token path would also break the
        // code exchange of this sign-in.
        ASSERT_EQ(profile.request({{"action", "chatgptLogin"}, {"provider", "openai"}})["connected"], true);
        Json registry = profile.registry();
        // A reference into registry, so the expiry and the row's edit land in the same object that
        // is written back and later serves as the expected value.
        Json& stored = registry["accounts"][kAccount];
        stored["expires_at"] = 0;
        c.arrange(server, stored);
        profile.setRegistry(registry);
        const std::size_t requestsBefore = server.requestsTo("/api/accounts/oauth/token").size();

        EXPECT_EQ(profile.request(kModels), Json({{"error", c.sentence}})) << c.name;
        // Compares the whole registry: neither a partial token update nor a cleared account is
        // allowed after a failure.
        EXPECT_EQ(profile.registry(), registry) << c.name;
        EXPECT_EQ(server.requestsTo("/api/accounts/oauth/token").size() - requestsBefore, c.sent ? 1u : 0u) << c.name;
        // The old access token must not be tried after a failed refresh, so no second listing may
        // arrive.
        EXPECT_TRUE(server.requestsTo("/v1/models").size() == 1) << c.name;  // only the sign-in's listing
    }
}

}  // namespace
