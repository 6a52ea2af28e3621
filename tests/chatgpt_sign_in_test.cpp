// "chatgptLogin" through the sidecar binary: a real keyring, the fake
// authorization server over HTTPS on 127.0.0.1, the loopback listener and a
// script standing in for the browser.

#include "chatgpt_profile.h"

#include <algorithm>
#include <functional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <unistd.h>

using Json = nlohmann::json;

namespace {

// Names no account, which asks for a new one.
const Json kLogin = {{"action", "chatgptLogin"}, {"provider", "openai"}};

// Copies the plain request and names an account. The sidecar signs in under that ID when it is
// listed and refuses otherwise.
Json loginAs(const std::string& account) {
    Json request = kLogin;
    request["account"] = account;
    return request;
}

// The complete reply of a failed request. Comparing with == also rules out extra keys beside
// "error".
Json error(const std::string& sentence) { return Json{{"error", sentence}}; }

// The names of a query in their order, and its raw values.
std::vector<std::pair<std::string, std::string>> queryPairs(const std::string& url) {
    std::vector<std::pair<std::string, std::string>> pairs;
    // Without a '?' find() gives npos, and npos + 1 wraps to 0, so the whole text is read as the
    // query.
    std::string query = url.substr(url.find('?') + 1);
    std::size_t start = 0;
    // The <= lets an empty last item through. For "a=1&b" (size 5) the items are "a=1" from 0 and
    // "b" from 4, then start becomes 6 and the loop ends. An empty query gives one pair of empty
    // strings.
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string item = query.substr(start, end - start);
        const std::size_t equals = item.find('=');
        // An item without '=' becomes a name with an empty value. Nothing is percent-decoded, so
        // the tests can check the encoding itself.
        pairs.emplace_back(item.substr(0, equals), equals == std::string::npos ? "" : item.substr(equals + 1));
        start = end + 1;
    }
    return pairs;
}

// Gives the first match only, and "" for a missing name as well as for an empty value. Repeated
// names have to be counted separately.
std::string valueOf(const std::vector<std::pair<std::string, std::string>>& pairs, const std::string& name) {
    for (const auto& [key, value] : pairs)
        if (key == name) return value;
    return "";
}

// Tries to connect to the port on the loopback address. A successful connection means that a
// listener is still there.
bool portIsFree(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = inet_addr("127.0.0.1");
    const bool refused = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
    ::close(fd);
    return refused;
}

// Reads the port the sidecar chose for its loopback listener. The prefix can be compared unencoded
// because the authorization URL leaves ':' and '/' as they are, unlike the form body of the
// exchange.
int redirectPort(const std::string& authorizationURL) {
    const std::string redirect = valueOf(queryPairs(authorizationURL), "redirect_uri");
    const std::string prefix = "http://127.0.0.1:";
    EXPECT_TRUE(redirect.starts_with(prefix)) << redirect;
    // stoi stops at the first character that is not a digit, so "54321/path" gives 54321.
    return std::stoi(redirect.substr(prefix.size()));
}

// Only prepares a server and an empty profile. Unlike the other fixtures it does not sign in,
// since the sign-in is what is being tested.
class ChatGPTSignIn : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_TEST_KEYRING(); }

    // Declared before profile_, which needs the server's port and CA path to write its browser
    // script.
    FakeAuthServer server_;
    ChatGPTProfile profile_{server_};
};

// Follows one sign-in along its path: the URL given to the browser, the code exchange, the key
// fetch for the ID token, the page the browser was shown, and at last the stored items. The
// sidecar has finished by then, so the checks read what the server, the script and the keychain
// recorded.
TEST_F(ChatGPTSignIn, ANewAccountSignsInEndToEnd) {
    Json request = kLogin;
    request["account"] = 5;  // not text: no account named
    const Json reply = profile_.request(request);

    // Compares the whole reply. The label of the account is the address from the identity.
    EXPECT_EQ(reply, Json::parse(R"({
        "models": ["gpt-5"], "modelLabels": {"gpt-5": "GPT-5"}, "connected": true,
        "chatgpt": {"method": "chatgpt", "active": "oaiapp_new1",
                    "accounts": [{"id": "oaiapp_new1", "label": "ana@example.test", "connected": true}]}})"));

    // The authorization URL the browser was given.
    const std::string url = profile_.openedURL().value_or("");
    // A URL that was never recorded becomes "" and stops the test here, before the queries are
    // taken apart.
    ASSERT_TRUE(url.starts_with(std::string(FakeAuthServer::kIssuer) + "/api/accounts/authorize?")) << url;
    const auto pairs = queryPairs(url);
    std::vector<std::string> names;
    for (const auto& [name, value] : pairs) names.push_back(name);
    // The exact list, so an additional, missing or repeated parameter fails. The names are in
    // alphabetical order.
    EXPECT_EQ(names, (std::vector<std::string>{"agent_name_hint", "client_id", "code_challenge",
                                               "code_challenge_method", "ext_agent_host_id", "nonce", "redirect_uri",
                                               "resource", "response_type", "scope", "state"}));
    EXPECT_EQ(valueOf(pairs, "agent_name_hint"), "Veleta");
    // A placeholder client for an account that has no ID yet. The exchange below already uses the
    // issued one, oaiapp_new1.
    EXPECT_EQ(valueOf(pairs, "client_id"), "dynamic_agent_client");
    EXPECT_EQ(valueOf(pairs, "code_challenge_method"), "S256");
    EXPECT_EQ(valueOf(pairs, "response_type"), "code");
    EXPECT_EQ(valueOf(pairs, "resource"), std::string(FakeAuthServer::kAPIBase) + "/v1");
    // Spaces must be written as %20, not as '+'.
    EXPECT_EQ(valueOf(pairs, "scope"),
              "openid%20profile%20email%20offline_access%20resource.invoke%20chatgpt.tokens.use.direct");
    // An S256 challenge is a 32-byte hash in base64url without padding: 256 bits at 6 per
    // character round up to 43. The nonce and state have the same length.
    for (const char* name : {"code_challenge", "nonce", "state"}) EXPECT_EQ(valueOf(pairs, name).size(), 43u) << name;
    // The two values must differ, so one cannot have been reused for the other.
    EXPECT_NE(valueOf(pairs, "nonce"), valueOf(pairs, "state"));
    const std::string hostID = valueOf(pairs, "ext_agent_host_id");
    // 9 characters of "urn:uuid:" and 36 of the UUID.
    EXPECT_EQ(hostID.size(), 45u);
    EXPECT_TRUE(hostID.starts_with("urn:uuid:"));
    // The identifier is stored, so that later sign-ins of the profile can send the same one.
    EXPECT_EQ(profile_.item("chatgpt-host-id"), hostID);

    // The code exchange: sorted form, PKCE verifier of the challenge (the fake server checks it).
    const auto exchanges = server_.requestsTo("/api/accounts/oauth/token");
    // Fatal, because exchanges[0] is read next.
    ASSERT_EQ(exchanges.size(), 1u);
    // The '?' makes the form body look like the URL that queryPairs expects.
    const auto form = queryPairs("?" + exchanges[0].body);
    std::vector<std::string> formNames;
    for (const auto& [name, value] : form) formNames.push_back(name);
    EXPECT_EQ(formNames, (std::vector<std::string>{"client_id", "code", "code_verifier", "grant_type", "redirect_uri",
                                                   "resource"}));
    EXPECT_EQ(valueOf(form, "client_id"), "oaiapp_new1");
    // In the form the ':' and '/' are encoded too, unlike in the authorization URL.
    EXPECT_TRUE(valueOf(form, "redirect_uri").starts_with("http%3A%2F%2F127.0.0.1%3A"));
    EXPECT_EQ(exchanges[0].headers.find("Content-Type")->second, "application/x-www-form-urlencoded");
    // The signing keys are fetched once, to check the signature of the ID token.
    EXPECT_EQ(server_.requestsTo("/.well-known/jwks.json").size(), 1u);

    // What the browser was shown.
    const std::string answer = profile_.callbackAnswer().value_or("");
    // The script requests the callback in the background, so its answer may be written after the
    // sidecar has replied. callbackAnswer() waits for it, up to 500 times 10 ms, and a missing
    // answer fails here as "".
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
    EXPECT_NE(answer.find("Autorización recibida. Vuelve a Veleta para comprobar la conexión."), std::string::npos);
    // The listener must be gone once the sign-in has ended.
    EXPECT_TRUE(portIsFree(redirectPort(url)));

    // What was stored.
    EXPECT_EQ(profile_.item("openai-method"), "chatgpt");
    const Json registry = profile_.registry();
    EXPECT_EQ(registry["active"], "oaiapp_new1");
    const Json record = registry["accounts"]["oaiapp_new1"];
    std::vector<std::string> keys;
    for (const auto& [key, value] : record.items()) keys.push_back(key);
    // The JSON object iterates its keys in sorted order, so this list is alphabetical and
    // complete.
    EXPECT_EQ(keys, (std::vector<std::string>{"access_token", "client_id", "email", "expires_at", "id_token",
                                              "refresh_token", "scopes", "subject"}));
    EXPECT_EQ(record["subject"], "user-1");
    EXPECT_EQ(record["email"], "ana@example.test");
    EXPECT_TRUE(record["access_token"].get<std::string>().starts_with("at-"));

    // The new token serves OpenAI requests.
    EXPECT_EQ(profile_.request(Json{{"action", "models"}, {"provider", "openai"}})["models"], Json({"gpt-5"}));
}

// The second sign-in must replace the record of the named account, make it active again and leave
// its neighbour alone.
TEST_F(ChatGPTSignIn, AListedAccountSignsInAgainUnderItsOwnID) {
    ASSERT_EQ(profile_.request(kLogin)["connected"], true);
    const std::string firstURL = profile_.openedURL().value_or("");
    Json registry = profile_.registry();
    // A marker no sign-in writes. It disappears only if the record is built anew instead of
    // merged.
    registry["accounts"]["oaiapp_new1"]["stale"] = true;
    registry["accounts"]["oaiapp_other"] = {{"client_id", "oaiapp_other"}, {"subject", "user-9"}};
    // Another account is made active, so the check on "active" below proves a change.
    registry["active"] = "oaiapp_other";
    profile_.setRegistry(registry);

    // The redirect then carries no client ID, and the sidecar has to go on with the one of the
    // named account.
    server_.setClientIDInRedirect(false);
    // The same subject as before, so the account matches, but without an address.
    server_.setIdentity({"user-1", std::nullopt});
    const Json reply = profile_.request(loginAs("oaiapp_new1"));
    EXPECT_EQ(reply["chatgpt"]["active"], "oaiapp_new1");
    EXPECT_EQ(reply["chatgpt"]["accounts"].size(), 2u);

    const auto pairs = queryPairs(profile_.openedURL().value_or(""));
    // A listed account sends its own ID instead of the placeholder client.
    EXPECT_EQ(valueOf(pairs, "client_id"), "oaiapp_new1");
    EXPECT_EQ(pairs.front().first, "client_id");  // no agent_name_hint
    // The host identifier is the stored one of the first sign-in, not a new one.
    EXPECT_EQ(valueOf(pairs, "ext_agent_host_id"), valueOf(queryPairs(firstURL), "ext_agent_host_id"));

    const Json stored = profile_.registry();
    const Json& record = stored["accounts"]["oaiapp_new1"];
    EXPECT_FALSE(record.contains("stale"));
    // The old address is not kept when the new identity has none. The placeholder label takes its
    // place.
    EXPECT_EQ(record["email"], "Cuenta ChatGPT");
    EXPECT_EQ(stored["accounts"]["oaiapp_other"], registry["accounts"]["oaiapp_other"]);
}

// Each row stops the sign-in at another stage. Whatever the stage, the registry and the chosen
// method must stay as they were and the listener must be closed.
TEST_F(ChatGPTSignIn, RefusedSignInsStoreNothing) {
    // oaiapp_new1 belongs to user-7 here, while the fake server signs in user-1. Naming the
    // account therefore gives "other identity", and a new sign-in that is issued the same ID gives
    // "client id of another subject". The "unknown" key would show a registry that was rewritten
    // with known keys only.
    const Json before = {{"active", "oaiapp_new1"},
                         {"accounts", {{"oaiapp_new1", {{"client_id", "oaiapp_new1"}, {"subject", "user-7"}}}}},
                         {"unknown", 1}};
    using Arrange = std::function<void(FakeAuthServer&, const ChatGPTProfile&)>;
    // Wraps an edit of the token reply as an Arrange. The edit is captured by value since it runs
    // after this call has returned.
    auto editToken = [](std::function<void(Json&)> edit) -> Arrange {
        return [edit](FakeAuthServer& server, const ChatGPTProfile&) { server.setTokenReplyEdit(edit); };
    };
    const Arrange nothing = [](FakeAuthServer&, const ChatGPTProfile&) {};
    // browserOpened is also true for "browser fails": the script records the URL before it exits
    // with the given status. Only the unlisted account is refused before the browser is started.
    const struct {
        const char* name;
        Arrange arrange;
        Json request;
        std::string sentence;
        bool browserOpened;
    } cases[] = {
        {"unlisted account", nothing, loginAs("oaiapp_gone"), "La cuenta seleccionada ya no está disponible.", false},
        {"browser fails", [](FakeAuthServer&, const ChatGPTProfile& profile) { profile.setBrowserExit(1); }, kLogin,
         "No se ha podido abrir el navegador para conectar ChatGPT.", true},
        {"authorization refused",
         [](FakeAuthServer& server, const ChatGPTProfile&) { server.setAuthorizationRefused(true); }, kLogin,
         "No se ha autorizado la conexión con ChatGPT. Puedes volver a intentarlo.", true},
        {"no id_token", editToken([](Json& reply) { reply.erase("id_token"); }), kLogin,
         "ChatGPT no ha devuelto una identidad verificable.", true},
        {"id_token not text", editToken([](Json& reply) { reply["id_token"] = 5; }), kLogin,
         "ChatGPT no ha devuelto una identidad verificable.", true},
        {"forged id_token", editToken([](Json& reply) {
             // Another key under the key ID the server publishes: the key is found by its ID, and
             // only the signature check can reject the token.
             TestSigningKey other(2048);
             reply["id_token"] = other.idToken(FakeAuthServer::kKeyID, {{"sub", "user-1"}});
         }),
         kLogin, "Firma de ChatGPT no válida.", true},
        {"plan not granted", editToken([](Json& reply) { reply["scope"] = "openid"; }), kLogin,
         "No has autorizado el uso de tu plan. Vuelve a continuar con ChatGPT y permite su uso en esta aplicación.",
         true},
        {"other identity", nothing, loginAs("oaiapp_new1"),
         "La cuenta autorizada es distinta de la seleccionada. Usa Añadir otra cuenta.", true},
        {"client id of another subject", nothing, kLogin, "El registro corresponde a otra identidad de ChatGPT.", true},
        {"listing refused",
         [](FakeAuthServer& server, const ChatGPTProfile&) { server.answerPathWith("/v1/models", 401, "{}"); }, kLogin,
         "La sesión de ChatGPT ha caducado o ha sido revocada. Vuelve a continuar con ChatGPT.", true},
    };
    for (const auto& c : cases) {
        FakeAuthServer server;
        ChatGPTProfile profile(server);
        // Stored before the request, together with a method other than "chatgpt", so that a write
        // by the failed sign-in would be visible.
        profile.setRegistry(before);
        profile.setItem("openai-method", "api");
        c.arrange(server, profile);

        EXPECT_EQ(profile.request(c.request), error(c.sentence)) << c.name;
        EXPECT_EQ(profile.registry(), before) << c.name;
        EXPECT_EQ(profile.item("openai-method"), "api") << c.name;
        const std::optional<std::string> opened = profile.openedURL();
        EXPECT_EQ(opened.has_value(), c.browserOpened) << c.name;
        // Without a URL there is no port to look up. Where one was opened, the listener must be
        // closed on failure too.
        if (opened) {
            EXPECT_TRUE(portIsFree(redirectPort(*opened))) << c.name;
        }
    }
}

// A command that does not exist is a different failure from a browser that starts and exits with
// an error, which has its own sentence.
TEST_F(ChatGPTSignIn, ABrowserCommandThatCannotStartGetsTheGenericSentence) {
    // Begins with the server's settings so that only the browser command differs from a working
    // profile.
    Json settings = server_.settings();
    settings["openURLCommand"] = profile_.scope() + "/no-such-browser";
    profile_.replaceSettings(settings);
    EXPECT_EQ(profile_.request(kLogin), error("No se ha podido procesar la solicitud."));
    // The method is written only by a completed sign-in, so the profile still has none.
    EXPECT_FALSE(profile_.item("openai-method"));
}

TEST_F(ChatGPTSignIn, TheURLReachesTheBrowserAsOneArgumentWithoutAShell) {
    // A host identifier with shell and query characters stays inside the one
    // argument and inside its own query value.
    profile_.setItem("chatgpt-host-id", "urn:x;$(touch pwned)&state=evil 'q'");
    // The sign-in succeeds with the stored identifier, which is used as it stands and not replaced
    // by a new one.
    ASSERT_EQ(profile_.request(kLogin)["connected"], true);
    const auto pairs = queryPairs(profile_.openedURL().value_or(""));
    // ';', '$', '&', '=', the brackets and the spaces are encoded, while ':' and the single quotes
    // remain. The script passes the URL on in double quotes, so these characters stay within the
    // argument.
    EXPECT_EQ(valueOf(pairs, "ext_agent_host_id"), "urn:x%3B%24%28touch%20pwned%29%26state%3Devil%20%27q%27");
    EXPECT_EQ(pairs.back().first, "state");
    // valueOf() would show only the first "state", so the names are counted: an unencoded '&' in
    // the identifier would make it 2.
    EXPECT_EQ(std::count_if(pairs.begin(), pairs.end(), [](const auto& p) { return p.first == "state"; }), 1);
    // The name is relative, so the file is looked for in the working directory of the test.
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

}  // namespace
