// "disconnect" in ChatGPT mode through the sidecar binary: revocation at the
// endpoint of the fake server's discovery document, tokens removed whatever
// the server said, the account kept.

#include "chatgpt_profile.h"

using Json = nlohmann::json;

namespace {

// Names no account, which means the active one.
const Json kDisconnect = {{"action", "disconnect"}, {"provider", "openai"}};
// Also the notice for an account that has no tokens left, as the first test shows.
const std::string kRevoked = "Sesión de ChatGPT cerrada.";
const std::string kUnconfirmed =
    "Sesión cerrada en este Mac. No se ha podido confirmar la revocación remota; puedes desconectar la app en "
    "Configuración de ChatGPT.";

// Names the account to sign out, which need not be the active one.
Json disconnectAccount(const std::string& account) {
    Json request = kDisconnect;
    request["account"] = account;
    return request;
}

// A profile with two signed-in accounts, the second one active.
class ChatGPTSignOut : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_TEST_KEYRING();
        ASSERT_EQ(profile_.request(kLogin)["connected"], true);
        // The client ID and the identity change together. A second subject under oaiapp_new1 would
        // be refused as belonging to another identity, and the same pair would only sign in the
        // first account again.
        server_.setNewClientID("oaiapp_new2");
        server_.setIdentity({"user-2", "luis@example.test"});
        ASSERT_EQ(profile_.request(kLogin)["connected"], true);
    }

    static inline const Json kLogin = {{"action", "chatgptLogin"}, {"provider", "openai"}};
    FakeAuthServer server_;
    ChatGPTProfile profile_{server_};
};

TEST_F(ChatGPTSignOut, TheActiveAccountIsRevokedAndStaysListedAndActive) {
    const Json before = profile_.registry();
    // Read before the sign-out, which removes it from the record.
    const std::string refreshToken = before["accounts"]["oaiapp_new2"]["refresh_token"];

    const Json reply = profile_.request(kDisconnect);
    EXPECT_EQ(reply, Json::parse(R"({"disconnected": true, "revoked": true, "notice": "Sesión de ChatGPT cerrada.",
        "chatgpt": {"method": "chatgpt", "active": "oaiapp_new2", "accounts": [
            {"id": "oaiapp_new1", "label": "ana@example.test", "connected": true},
            {"id": "oaiapp_new2", "label": "luis@example.test", "connected": false}]}})"));

    const auto revocations = server_.requestsTo("/oauth/revoke");
    ASSERT_EQ(revocations.size(), 1u);
    // The refresh token is the one revoked, with a hint that says so, and the form fields are in
    // alphabetical order.
    EXPECT_EQ(revocations[0].body, "client_id=oaiapp_new2&token=" + refreshToken + "&token_type_hint=refresh_token");
    EXPECT_EQ(revocations[0].headers.find("Content-Type")->second, "application/x-www-form-urlencoded");
    EXPECT_TRUE(server_.revokedTokens().contains(refreshToken));
    const auto discoveries = server_.requestsTo("/.well-known/openid-configuration");
    ASSERT_EQ(discoveries.size(), 1u);
    EXPECT_EQ(discoveries[0].method, "GET");
    EXPECT_TRUE(discoveries[0].body.empty());
    // Discovery is a plain GET: no form type may be left over from the POST requests.
    EXPECT_EQ(discoveries[0].headers.count("Content-Type"), 0u);

    const Json after = profile_.registry();
    // Equality of the whole record proves that the tokens, expiry, ID token and scopes are all
    // gone. What stays is enough to list the account and to sign in again under its ID.
    EXPECT_EQ(after["accounts"]["oaiapp_new2"],
              Json({{"client_id", "oaiapp_new2"}, {"subject", "user-2"}, {"email", "luis@example.test"}}));
    EXPECT_EQ(after["accounts"]["oaiapp_new1"], before["accounts"]["oaiapp_new1"]);
    EXPECT_EQ(profile_.item("openai-method"), "chatgpt");

    // The profile's OpenAI requests now wait for a new sign-in, without asking the server.
    const std::size_t requests = server_.requests().size();
    EXPECT_EQ(profile_.request(Json{{"action", "models"}, {"provider", "openai"}}),
              Json({{"error", "Continúa con ChatGPT para conectar tu cuenta en este perfil."}}));
    EXPECT_EQ(server_.requests().size(), requests);

    // Signing out again sends nothing and still succeeds.
    EXPECT_EQ(profile_.request(kDisconnect)["notice"], kRevoked);
    EXPECT_EQ(server_.requests().size(), requests);
}

TEST_F(ChatGPTSignOut, ANamedAccountIsSignedOutWithoutChangingTheActiveOne) {
    const Json reply = profile_.request(disconnectAccount("oaiapp_new1"));
    EXPECT_EQ(reply["revoked"], true);
    EXPECT_EQ(reply["chatgpt"]["active"], "oaiapp_new2");
    // The tokens go from the named account only. The active account keeps its own and stays
    // active.
    EXPECT_FALSE(profile_.registry()["accounts"]["oaiapp_new1"].contains("access_token"));
    EXPECT_TRUE(profile_.registry()["accounts"]["oaiapp_new2"].contains("access_token"));
}

TEST_F(ChatGPTSignOut, NoAccountToSignOutChangesNothing) {
    // Built in a lambda that is called at once, so the finished registry can be const. Both
    // accounts stay signed in and only "active" is missing: the sidecar must not pick one by
    // itself.
    const Json noActive = [&] {
        Json registry = profile_.registry();
        registry.erase("active");
        return registry;
    }();
    const Json error = {{"error", "No hay una cuenta de ChatGPT seleccionada."}};
    // Runs while an active account still exists, so an unknown name must not fall back to it.
    EXPECT_EQ(profile_.request(disconnectAccount("oaiapp_unknown")), error);
    profile_.setRegistry(noActive);
    EXPECT_EQ(profile_.request(kDisconnect), error);
    EXPECT_EQ(profile_.registry(), noActive);
    // Neither refusal may have revoked a token on the way.
    EXPECT_TRUE(server_.requestsTo("/oauth/revoke").empty());
}

// The local tokens are removed in each row. The server's answer only changes "revoked" and the
// notice.
TEST_F(ChatGPTSignOut, AnUnconfirmedRevocationStillRemovesTheTokens) {
    const std::string revoke = std::string(FakeAuthServer::kIssuer) + "/oauth/revoke";
    // A row without a revocationStatus expects its endpoint to be rejected before it is contacted.
    // To be accepted, the endpoint must be an https URL on the issuer's host without a port, even
    // the default 443.
    const struct {
        const char* name;
        Json discovery;
        std::optional<int> revocationStatus;
        bool revoked;
    } cases[] = {
        {"no endpoint", Json{{"issuer", FakeAuthServer::kIssuer}}, std::nullopt, false},
        {"endpoint not text", Json{{"revocation_endpoint", 1}}, std::nullopt, false},
        {"another host", Json{{"revocation_endpoint", "https://other.fenlow.test/oauth/revoke"}}, std::nullopt, false},
        {"http", Json{{"revocation_endpoint", "http://auth.fenlow.test/oauth/revoke"}}, std::nullopt, false},
        {"a port", Json{{"revocation_endpoint", "https://auth.fenlow.test:443/oauth/revoke"}}, std::nullopt, false},
        {"status 400", Json{{"revocation_endpoint", revoke}}, 400, false},
        {"status 200, empty body", Json{{"revocation_endpoint", revoke}}, 200, true},
    };
    for (const auto& c : cases) {
        FakeAuthServer server;
        ChatGPTProfile profile(server);
        ASSERT_EQ(profile.request(kLogin)["connected"], true);
        // Set after the sign-in, so the changed document affects the sign-out alone.
        server.setDiscovery(c.discovery);
        // The 200 row answers with an empty text/plain body: the status alone confirms the
        // revocation and no JSON is needed.
        if (c.revocationStatus) server.answerPathWith("/oauth/revoke", *c.revocationStatus, "", "text/plain");

        const Json reply = profile.request(kDisconnect);
        EXPECT_EQ(reply["revoked"], c.revoked) << c.name;
        // The notice has to agree with the flag, so an unconfirmed revocation is not presented as
        // a complete one.
        EXPECT_EQ(reply["notice"], c.revoked ? kRevoked : kUnconfirmed) << c.name;
        EXPECT_EQ(reply["disconnected"], true) << c.name;
        // The same expected record for every row, with only the client ID, subject and address
        // left.
        EXPECT_EQ(profile.registry()["accounts"]["oaiapp_new1"],
                  Json({{"client_id", "oaiapp_new1"}, {"subject", "user-1"}, {"email", "ana@example.test"}}))
            << c.name;
        // Only the accepted endpoint is contacted (":443" would reach this server).
        EXPECT_EQ(server.requestsTo("/oauth/revoke").size(), c.revocationStatus ? 1u : 0u) << c.name;
    }
}

}  // namespace
