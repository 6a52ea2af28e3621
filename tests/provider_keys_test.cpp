// Connecting, listing and disconnecting API keys through the sidecar binary,
// a real keyring and a fake provider on loopback.

#include "provider_profile.h"

#include "host/host_state.h"
#include "host/keychain_store.h"

using Json = nlohmann::json;

namespace {

std::string repeated(const std::string& unit, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += unit;
    return text;
}

Json connectRequest(const std::string& provider, const Json& key) {
    return Json{{"action", "connect"}, {"provider", provider}, {"key", key}};
}

const Json kStatus = Json{{"action", "status"}};

class ProviderKeys : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_TEST_KEYRING(); }
    FakeProvider provider_;
    TestProfile profile_{providerSettings(provider_.baseURL())};
};

TEST_F(ProviderKeys, ConnectChecksKeyLengthInCharactersBeforeAnyRequest) {
    const std::string emoji = "\xF0\x9F\x98\x80";
    const struct {
        std::string key;
        bool accepted;
    } cases[] = {
        {std::string(9, 'k'), false},    {std::string(10, 'k'), true}, {std::string(4096, 'k'), true},
        {std::string(4097, 'k'), false}, {repeated(emoji, 10), true},  {repeated(emoji, 9), false},
        {"sk-0123456789 ", false},       {"sk-01234\n56789", false},
    };
    auto sidecar = profile_.start();
    for (const auto& c : cases) {
        provider_.expectKeys({.anthropic = c.key});
        const std::size_t before = provider_.requests().size();
        const Json reply = sidecar->request(connectRequest("anthropic", c.key));
        if (c.accepted) {
            EXPECT_EQ(reply, Json::parse(R"({"models":["model-a","model-b"],"connected":true})")) << c.key;
            ASSERT_EQ(provider_.requests().size(), before + 1);
            EXPECT_EQ(provider_.requests().back().header("x-api-key"), c.key);
        } else {
            EXPECT_EQ(reply, Json::parse(R"({"error":"La clave no tiene un formato válido."})")) << c.key;
            EXPECT_EQ(provider_.requests().size(), before);
        }
    }
}

TEST_F(ProviderKeys, ConnectedKeysShowInStatusAndServeListings) {
    provider_.setModels({"gemini-2.5-pro", "gemini-2.0-flash"});
    auto sidecar = profile_.start();
    EXPECT_EQ(sidecar->request(kStatus),
              Json::parse(R"({"connected":{},"chatgpt":{"method":"api","active":"","accounts":[]}})"));

    const struct {
        std::string provider, key;
        Json models;
    } cases[] = {
        {"openai", "sk-openai-0123456789", Json{"gemini-2.0-flash", "gemini-2.5-pro"}},
        {"anthropic", "sk-ant-0123456789", Json{"gemini-2.0-flash", "gemini-2.5-pro"}},
        {"google", "AIza0123456789", Json{"models/gemini-2.0-flash", "models/gemini-2.5-pro"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sidecar->request(connectRequest(c.provider, c.key)),
                  (Json{{"models", c.models}, {"connected", true}}));
        // A listing never streams, also when the request asks for stream events.
        std::vector<std::string> deltas;
        EXPECT_EQ(
            sidecar->request(Json{{"action", "models"}, {"provider", c.provider}, {"streamEvents", true}}, &deltas),
            (Json{{"models", c.models}}));
        EXPECT_TRUE(deltas.empty());
    }
    EXPECT_EQ(sidecar->request(kStatus)["connected"], Json::parse(R"({"openai":true,"anthropic":true,"google":true})"));

    // A new process of the same profile reads the same keychain items.
    auto second = profile_.start();
    EXPECT_EQ(second->request(kStatus)["connected"].size(), 3u);
}

TEST_F(ProviderKeys, ListingsCarryEachProvidersCredentialHeaders) {
    auto sidecar = profile_.start();
    sidecar->request(connectRequest("openai", "sk-openai-0123456789"));
    sidecar->request(connectRequest("anthropic", "sk-ant-0123456789"));
    sidecar->request(connectRequest("google", "AIza0123456789"));
    const auto requests = provider_.requests();
    ASSERT_EQ(requests.size(), 3u);

    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/v1/models");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-openai-0123456789");
    EXPECT_EQ(requests[1].path, "/v1/models");
    EXPECT_EQ(requests[1].header("x-api-key"), "sk-ant-0123456789");
    EXPECT_EQ(requests[1].header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(requests[2].path, "/v1beta/models?pageSize=1000");
    EXPECT_EQ(requests[2].header("x-goog-api-key"), "AIza0123456789");
    for (const auto& request : requests) {
        EXPECT_FALSE(request.header("Content-Type")) << request.path;
        EXPECT_TRUE(request.body.empty());
        EXPECT_FALSE(request.header("Cookie"));
    }
    EXPECT_FALSE(requests[0].header("x-api-key"));
    EXPECT_FALSE(requests[1].header("Authorization"));
}

TEST_F(ProviderKeys, AFailedOrMalformedListingStoresNothing) {
    const struct {
        FixedAnswer answer;
        std::string error;
    } cases[] = {
        {{401, "application/json", R"({"error":{"message":"bad key"}})"}, "La clave no es válida o ha caducado."},
        {{403, "application/json", "{}"}, "La cuenta no tiene permiso para esta operación o modelo."},
        {{404, "application/json", "{}"}, "El modelo o recurso no está disponible para esta cuenta."},
        {{429, "application/json", "{}"},
         "Has alcanzado una cuota o límite del proveedor. Revisa el saldo y los límites en su plataforma."},
        {{302, "text/plain", "moved"},
         "El proveedor ha devuelto un error (HTTP 302). No se ha guardado una clave nueva."},
        {{500, "text/plain", "down"},
         "El proveedor ha devuelto un error (HTTP 500). No se ha guardado una clave nueva."},
        {{200, "application/json", "[1,2]"}, "Respuesta del proveedor no válida."},
        {{200, "text/html", "<html>not json</html>"}, "No se ha podido procesar la solicitud."},
        {{200, "application/json", "\"text\""}, "No se ha podido procesar la solicitud."},
        {{200, "application/json", "{\"data\":"}, "No se ha podido procesar la solicitud."},
        {{204, "application/json", ""}, "No se ha podido procesar la solicitud."},
        {{200, "application/json", std::string(R"({"data":[{"id":"m"}]})") + '\0' + "<html>"},
         "No se ha podido procesar la solicitud."},
    };
    auto sidecar = profile_.start();
    for (const auto& c : cases) {
        provider_.answerEverythingWith(c.answer);
        EXPECT_EQ(sidecar->request(connectRequest("openai", "sk-openai-0123456789")), (Json{{"error", c.error}}))
            << c.answer.status << " " << c.answer.body;
        EXPECT_EQ(sidecar->request(kStatus)["connected"], Json::object());
    }
}

TEST_F(ProviderKeys, AKeyTheProviderRefusesGetsTheKeySentence) {
    const struct {
        std::string provider, key, model;
    } cases[] = {
        {"openai", "sk-openai-0123456789", "gpt-5"},
        {"anthropic", "sk-ant-0123456789", "claude-sonnet-4"},
        {"google", "AIza0123456789", "gemini-2.5-pro"},
    };
    const Json refused = {{"error", "La clave no es válida o ha caducado."}};
    auto sidecar = profile_.start();
    for (const auto& c : cases) {
        // A key the provider does not take is not stored.
        EXPECT_EQ(sidecar->request(connectRequest(c.provider, "sk-wrong-0123456789")), refused) << c.provider;
        EXPECT_FALSE(sidecar->request(kStatus)["connected"].contains(c.provider));
        // A stored key that the provider no longer takes fails the question.
        ASSERT_EQ(sidecar->request(connectRequest(c.provider, c.key))["connected"], true);
        provider_.expectKeys(
            {.openai = "sk-other-0123456789", .anthropic = "sk-other-0123456789", .gemini = "sk-other-0123456789"});
        EXPECT_EQ(
            sidecar->request(Json{{"action", "ask"}, {"provider", c.provider}, {"model", c.model}, {"prompt", "hola"}}),
            refused)
            << c.provider;
        provider_.expectKeys({});
    }
}

TEST_F(ProviderKeys, ListingOfAnotherShapeConnectsWithNoModels) {
    provider_.answerEverythingWith({200, "application/json", R"({"data":[{"id":"a"},"b"]})"});
    auto sidecar = profile_.start();
    EXPECT_EQ(sidecar->request(connectRequest("anthropic", "sk-ant-0123456789")),
              Json::parse(R"({"models":[],"connected":true})"));
}

TEST_F(ProviderKeys, DisconnectRemovesTheKeyAndANeverStoredKeyIsDone) {
    auto sidecar = profile_.start();
    EXPECT_EQ(sidecar->request(Json{{"action", "disconnect"}, {"provider", "google"}}),
              Json::parse(R"({"disconnected":true})"));
    sidecar->request(connectRequest("google", "AIza0123456789"));
    EXPECT_EQ(sidecar->request(kStatus)["connected"], Json::parse(R"({"google":true})"));
    EXPECT_EQ(sidecar->request(Json{{"action", "disconnect"}, {"provider", "google"}}),
              Json::parse(R"({"disconnected":true})"));
    EXPECT_EQ(sidecar->request(kStatus)["connected"], Json::object());
    EXPECT_EQ(sidecar->request(Json{{"action", "models"}, {"provider", "google"}}),
              Json::parse(R"({"error":"No hay una clave disponible en el llavero. Vuelve a conectar la cuenta."})"));
}

// A locked keyring removes and stores nothing, and the replies say so: once
// it is unlocked the key is still there, and the refused one is not.
TEST_F(ProviderKeys, ALockedKeyringRefusesDisconnectAndConnect) {
    auto sidecar = profile_.start();
    ASSERT_EQ(sidecar->request(connectRequest("anthropic", "sk-ant-0123456789"))["connected"], true);
    LockedTestKeyring keyring;
    EXPECT_EQ(sidecar->request(Json{{"action", "disconnect"}, {"provider", "anthropic"}}),
              (Json{{"error", "macOS no ha permitido eliminar la clave."}}));
    EXPECT_EQ(sidecar->request(connectRequest("google", "AIza0123456789")),
              (Json{{"error", "macOS no ha permitido guardar la clave en el llavero."}}));
    keyring.unlock();
    EXPECT_EQ(sidecar->request(kStatus)["connected"], Json::parse(R"({"anthropic":true})"));
}

TEST_F(ProviderKeys, ProfilesNeverShareKeys) {
    TestProfile other(providerSettings(provider_.baseURL()));
    auto first = profile_.start();
    auto second = other.start();
    first->request(connectRequest("anthropic", "sk-ant-0123456789"));
    EXPECT_EQ(first->request(kStatus)["connected"], Json::parse(R"({"anthropic":true})"));
    EXPECT_EQ(second->request(kStatus)["connected"], Json::object());
}

// Keychain items written the way the sidecar of this profile writes them.
void storeItem(const std::string& scope, const std::string& name, const std::string& value) {
    profileScope = scope;
    keychainService = "dev.veleta.ai.integrated";
    keychainSave(name, value);
}

TEST_F(ProviderKeys, ConnectingOpenAISwitchesFromChatGPTAndKeepsTheAccounts) {
    const std::string registry =
        R"({"active":"oaiapp_a","accounts":{"oaiapp_a":{"email":"a@example.com","access_token":"t"}},"extra":1})";
    storeItem(profile_.scope(), "openai-chatgpt", registry);
    storeItem(profile_.scope(), "openai-method", "chatgpt");
    auto sidecar = profile_.start();
    EXPECT_EQ(sidecar->request(kStatus)["chatgpt"]["method"], "chatgpt");
    EXPECT_EQ(sidecar->request(connectRequest("openai", "sk-openai-0123456789"))["connected"], true);
    const Json status = sidecar->request(kStatus);
    EXPECT_EQ(status["chatgpt"], Json::parse(R"({"method":"api","active":"oaiapp_a","accounts":[
        {"id":"oaiapp_a","label":"a@example.com","connected":true}]})"));
    EXPECT_EQ(status["connected"], Json::parse(R"({"openai":true})"));
    profileScope = profile_.scope();
    EXPECT_EQ(keychainRead("openai-chatgpt"), registry);
}

TEST(ProviderSettings, AnAddressThatIsNotAURLIsRefused) {
    TestProfile profile(Json{{"anthropicBaseURL", "no es una dirección"}});
    auto sidecar = profile.start();
    EXPECT_EQ(sidecar->request(connectRequest("anthropic", "sk-ant-0123456789")),
              Json::parse(R"({"error":"Dirección no válida."})"));
}

}  // namespace
