// The ChatGPT account registry, the OpenAI method and the accounts summary,
// over the in-memory keychain.

#include "chatgpt/account_registry.h"

#include "host/keychain_store.h"
#include "in_memory_keychain.h"
#include "test_profile.h"

#include <gtest/gtest.h>

namespace {

// Gives each test a new in-memory keychain, so no stored item passes from one test to the next.
class ChatGPTRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        useProfileScope("registry-test");
        sidecar_platform::setKeychainBackendForTesting(sidecar_platform::makeInMemoryKeychain());
    }
    // Writes past saveChatGPTRegistry, so a test can store text that a normal save would not
    // produce.
    void storeRegistryText(const std::string& text) { keychainSave("openai-chatgpt", text); }
};

TEST_F(ChatGPTRegistry, EmptyProfileHasAnEmptySummary) {
    EXPECT_EQ(openaiMethod(), "api");
    EXPECT_EQ(loadChatGPTRegistry(), Json::object());
    EXPECT_EQ(chatgptAccountsSummary(), Json::parse(R"({"method":"api","active":"","accounts":[]})"));
}

TEST_F(ChatGPTRegistry, UnusableStoredTextLoadsAsEmpty) {
    // In order: no JSON, an array, a JSON string, and an object cut off after its first key. The
    // middle two parse and fail only the object check.
    for (const std::string text : {"not json", "[1,2]", "\"text\"", "{\"accounts\":"}) {
        storeRegistryText(text);
        EXPECT_EQ(loadChatGPTRegistry(), Json::object()) << text;
    }
}

TEST_F(ChatGPTRegistry, SaveKeepsUnknownKeys) {
    storeRegistryText(R"({"active":"oaiapp_a","future":{"x":1},"accounts":{"oaiapp_a":{"email":"a@x","extra":[1]}}})");
    Json registry = loadChatGPTRegistry();
    // No account has this id; the save stores it all the same, since it does not check the
    // content.
    registry["active"] = "oaiapp_b";
    withChatGPTSessionLock([&](const ChatGPTSessionLock& lock) { saveChatGPTRegistry(registry, lock); });
    // Read straight from the keychain, so the test sees what was saved and not what
    // loadChatGPTRegistry makes of it.
    const Json stored = Json::parse(keychainRead("openai-chatgpt"));
    EXPECT_EQ(stored["future"], (Json{{"x", 1}}));
    EXPECT_EQ(stored["accounts"]["oaiapp_a"]["extra"], Json::array({1}));
    EXPECT_EQ(stored["active"], "oaiapp_b");
}

TEST_F(ChatGPTRegistry, ActiveAccountNeedsATextActiveAndAnObjectOfObjects) {
    // The number 1 does not match the text key 1, and in the fifth row the valid record a is out
    // of reach because its neighbour b is no object.
    const struct {
        const char* registry;
        bool found;
    } cases[] = {
        {R"({"active":"a","accounts":{"a":{"email":"x"}}})", true},
        {R"({"active":"b","accounts":{"a":{"email":"x"}}})", false},
        {R"({"active":1,"accounts":{"1":{"email":"x"}}})", false},
        {R"({"accounts":{"a":{"email":"x"}}})", false},
        {R"({"active":"a","accounts":{"a":{"email":"x"},"b":"not an object"}})", false},
        {R"({"active":"a","accounts":[{"email":"x"}]})", false},
    };
    for (const auto& c : cases) {
        const Json registry = Json::parse(c.registry);
        const Json* record = activeChatGPTAccount(registry);
        EXPECT_EQ(record != nullptr, c.found) << c.registry;
        if (record) {
            EXPECT_EQ((*record)["email"], "x");
        }
    }
}

TEST_F(ChatGPTRegistry, SummaryListsAccountsSortedWithLabelsAndConnection) {
    storeRegistryText(R"({"active":"oaiapp_b","accounts":{
        "oaiapp_b":{"email":"b@example.com","access_token":null,"refresh_token":"secret"},
        "oaiapp_B":{"email":7},
        "oaiapp_a":{"subject":"s","access_token":"tok"}}})");
    keychainSave("openai-method", "chatgpt");
    // Capital B sorts before small a, as 0x42 comes before 0x61. An email of 7 falls back to the
    // default label, and an access_token of null still counts as connected because the key is
    // there. The exact match also shows that the refresh token stays out.
    EXPECT_EQ(chatgptAccountsSummary(), Json::parse(R"({"method":"chatgpt","active":"oaiapp_b","accounts":[
        {"id":"oaiapp_B","label":"Cuenta ChatGPT","connected":false},
        {"id":"oaiapp_a","label":"Cuenta ChatGPT","connected":true},
        {"id":"oaiapp_b","label":"b@example.com","connected":true}]})"));
}

TEST_F(ChatGPTRegistry, SummaryShowsActiveAndMethodAsStored) {
    storeRegistryText(R"({"active":5,"accounts":{"oaiapp_a":{}}})");
    // Neither api nor chatgpt: openaiMethod passes the stored text on without checking it.
    keychainSave("openai-method", "something");
    const Json summary = chatgptAccountsSummary();
    EXPECT_EQ(summary["active"], 5);
    EXPECT_EQ(summary["method"], "something");
}

// Account a is well formed, yet b empties the list; active is read apart from the accounts and
// stays.
TEST_F(ChatGPTRegistry, MalformedAccountsListNoAccount) {
    storeRegistryText(R"({"active":"a","accounts":{"a":{"access_token":"t"},"b":1}})");
    EXPECT_EQ(chatgptAccountsSummary()["accounts"], Json::array());
    EXPECT_EQ(chatgptAccountsSummary()["active"], "a");
}

}  // namespace
