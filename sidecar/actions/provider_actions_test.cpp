// The provider and account actions that need no provider: the order of the
// request checks, "status", the ChatGPT selection and its restore, key format
// checks, "disconnect", and the answer extraction of "ask". The actions that
// call a provider are tested through the binary (tests/provider_*).

#include "actions/provider_actions.h"

#include "chatgpt/session_lock.h"
#include "in_memory_keychain.h"

#include "chatgpt/account_registry.h"
#include "host/host_error.h"
#include "host/keychain_store.h"
#include "host_error_sentence.h"
#include "test_profile.h"

#include <gtest/gtest.h>

#include <ostream>

#include <functional>

namespace {

// A request handled as the dispatch handles an OpenAI request: under the
// session lock.
Json handledUnderLock(const Json& request) {
    // Takes the lock for every provider, not just OpenAI, so one helper serves all tests. The
    // request is read inside it as well, so errors of reading and of handling take the same way
    // out.
    return withChatGPTSessionLock(
        [&](const ChatGPTSessionLock& lock) { return handleProviderAction(readProviderRequest(request), &lock); });
}

// Tests set up their state by writing keychain items directly, then send a request and look at the
// reply or at the items left behind.
class ProviderActions : public ::testing::Test {
protected:
    void SetUp() override {
        useProfileScope("actions-test");
        // A new, empty backend before each test; otherwise keys saved by one test would appear in
        // the status of another.
        sidecar_platform::setKeychainBackendForTesting(sidecar_platform::makeInMemoryKeychain());
    }
    static std::string failureOfRequest(const char* request) {
        return hostErrorSentence([&] { handledUnderLock(Json::parse(request)); });
    }
};

TEST_F(ProviderActions, ChecksActionThenProviderThenAction) {
    // Several rows break more than one rule, and the sentence shows which check came first: an
    // empty action without a provider reports the provider, while the same action with "openai"
    // reports the action. The last two rows are well formed and get as far as the empty keychain.
    const struct {
        const char* request;
        const char* failure;
    } cases[] = {
        {R"({})", "Acción no válida."},
        {R"({"action":7,"provider":"anthropic"})", "Acción no válida."},
        {R"({"action":"","provider":"openai"})", "Acción no permitida."},
        {R"({"action":""})", "Proveedor no válido."},
        {R"({"action":"models","provider":"OpenAI"})", "Proveedor no válido."},
        {R"({"action":"models","provider":["openai"]})", "Proveedor no válido."},
        {R"({"action":"delete","provider":"google"})", "Acción no permitida."},
        {R"({"action":"chatgptLogin","provider":"anthropic"})", "Proveedor no válido."},
        {R"({"action":"chatgptSelect","provider":"google","account":"oaiapp_a"})", "Cuenta no válida."},
        {R"({"action":"chatgptSelect","provider":"openai"})", "Cuenta no válida."},
        {R"({"action":"chatgptSelect","provider":"openai","account":"oaiapp_none"})",
         "Vuelve a continuar con esta cuenta de ChatGPT."},
        {R"({"action":"ask","provider":"anthropic","model":"claude"})", "Falta el mensaje o el modelo."},
        {R"({"action":"ask","provider":"anthropic","prompt":"hola","model":3})", "Falta el mensaje o el modelo."},
        {R"({"action":"ask","provider":"anthropic","prompt":"hola","model":"claude"})",
         "No hay una clave disponible en el llavero. Vuelve a conectar la cuenta."},
        {R"({"action":"models","provider":"google"})",
         "No hay una clave disponible en el llavero. Vuelve a conectar la cuenta."},
    };
    for (const auto& c : cases) EXPECT_EQ(failureOfRequest(c.request), c.failure) << c.request;
}

TEST_F(ProviderActions, ConnectRefusesMalformedKeysAndStoresNothing) {
    const std::string emoji = "\xF0\x9F\x98\x80";
    std::string nineEmoji;
    // Nine characters in 36 bytes: a check that counted bytes would accept this key.
    for (int i = 0; i < 9; ++i) nineEmoji += emoji;
    // The rows are no key, a number, nine digits, nine emoji, one character too many, then a
    // space, a line feed and a no-break space. The last literal is split because the hex escape
    // would otherwise take the letters "def" as further digits.
    const Json keys[] = {Json(),
                         Json(12345678901),
                         Json("123456789"),
                         Json(nineEmoji),
                         Json(std::string(4097, 'k')),
                         Json("sk-abcdefghij "),
                         Json("sk-abc\ndefghij"),
                         Json("sk-abc\xC2\xA0"
                              "defghij")};
    for (const Json& key : keys) {
        Json request{{"action", "connect"}, {"provider", "anthropic"}};
        // A null row stands for a request without the "key" field.
        if (!key.is_null()) request["key"] = key;
        EXPECT_EQ(hostErrorSentence([&] { handledUnderLock(request); }), "La clave no tiene un formato válido.") << key;
    }
    // Checked once after the loop, as a single stored key from any row would show here.
    EXPECT_FALSE(keychainContains("anthropic"));
}

TEST_F(ProviderActions, StatusListsStoredKeysOnly) {
    EXPECT_EQ(handledUnderLock(Json{{"action", "status"}}),
              Json::parse(R"({"connected":{},"chatgpt":{"method":"api","active":"","accounts":[]}})"));
    keychainSave("google", "key-google-1");
    keychainSave("anthropic", "key-anthropic-1");
    // The unknown provider is deliberate: "status" does not read that field, so no error may come.
    const Json reply = handledUnderLock(Json{{"action", "status"}, {"provider", "nope"}});
    EXPECT_EQ(reply["connected"], Json::parse(R"({"anthropic":true,"google":true})"));
}

TEST_F(ProviderActions, StatusInChatGPTModeReportsTheActiveAccount) {
    // An API key is stored for every row, so a false result shows that ChatGPT mode does not count
    // it.
    keychainSave("openai", "sk-stored-key");
    keychainSave("openai-method", "chatgpt");
    // The rows are an empty registry, an active account without a token, one whose token is null,
    // and an active name with no record. Only the third counts as connected, since the field's
    // presence is what is tested.
    const struct {
        const char* registry;
        bool connected;
    } cases[] = {
        {R"({})", false},
        {R"({"active":"oaiapp_a","accounts":{"oaiapp_a":{"email":"a@x"}}})", false},
        {R"({"active":"oaiapp_a","accounts":{"oaiapp_a":{"access_token":null}}})", true},
        {R"({"active":"oaiapp_b","accounts":{"oaiapp_a":{"access_token":"t"}}})", false},
    };
    for (const auto& c : cases) {
        // Overwrites the item from which loadChatGPTRegistry reads, so each row starts from its
        // own registry.
        keychainSave("openai-chatgpt", c.registry);
        const Json reply = handledUnderLock(Json{{"action", "status"}});
        EXPECT_EQ(reply["connected"]["openai"], c.connected) << c.registry;
        EXPECT_EQ(reply["chatgpt"]["method"], "chatgpt");
    }
}

TEST_F(ProviderActions, FailedSelectionRestoresTheActiveAccount) {
    // Records without a client_id give no access token, so every selection
    // fails after it was recorded.
    const struct {
        const char* registry;
        // Empty means that "active" must be gone afterwards, not null. The row with 3 shows that a
        // value that is not text is restored too.
        std::optional<Json> activeAfter;
    } cases[] = {
        {R"({"active":"oaiapp_a","keep":1,"accounts":{"oaiapp_a":{"access_token":"a"},"oaiapp_b":{"access_token":"b"}}})",
         Json("oaiapp_a")},
        {R"({"keep":1,"accounts":{"oaiapp_b":{"access_token":"b"}}})", std::nullopt},
        {R"({"active":3,"keep":1,"accounts":{"oaiapp_b":{"access_token":"b"}}})", Json(3)},
    };
    for (const auto& c : cases) {
        keychainSave("openai-chatgpt", c.registry);
        // This sentence differs from the one for a signed-out account, so the request got past the
        // record check and failed after the new selection was saved.
        EXPECT_EQ(failureOfRequest(R"({"action":"chatgptSelect","provider":"openai","account":"oaiapp_b"})"),
                  "Continúa con ChatGPT para conectar tu cuenta en este perfil.");
        const Json registry = loadChatGPTRegistry();
        EXPECT_EQ(registry.contains("active"), c.activeAfter.has_value()) << c.registry;
        // The registry is const, and the const operator[] of nlohmann::json must not be given a
        // missing key, so the value is read only where one is expected.
        if (c.activeAfter) {
            EXPECT_EQ(registry["active"], *c.activeAfter);
        }
        // The saves write the whole registry, so an unrelated field must survive both the
        // selection and its restore.
        EXPECT_EQ(registry["keep"], 1);
        // The method is saved only after a successful listing, so a failed selection leaves the
        // default.
        EXPECT_EQ(openaiMethod(), "api");
    }
}

TEST_F(ProviderActions, SelectionOfASignedOutAccountChangesNothing) {
    const char* stored =
        R"({"active":"oaiapp_a","accounts":{"oaiapp_a":{"access_token":"a"},"oaiapp_b":{"email":"b"}}})";
    keychainSave("openai-chatgpt", stored);
    EXPECT_EQ(failureOfRequest(R"({"action":"chatgptSelect","provider":"openai","account":"oaiapp_b"})"),
              "Vuelve a continuar con esta cuenta de ChatGPT.");
    // Compares the raw text and not the parsed registry: the refusal comes before any save, so not
    // even the formatting may differ.
    EXPECT_EQ(keychainRead("openai-chatgpt"), stored);
}

TEST_F(ProviderActions, DisconnectDeletesTheKeyOrSignsChatGPTOut) {
    // No Google key is stored at this point; deleting an absent key still counts as disconnected.
    EXPECT_EQ(handledUnderLock(Json::parse(R"({"action":"disconnect","provider":"google"})")),
              Json::parse(R"({"disconnected":true})"));
    keychainSave("anthropic", "key-anthropic-1");
    EXPECT_EQ(handledUnderLock(Json::parse(R"({"action":"disconnect","provider":"anthropic"})")),
              Json::parse(R"({"disconnected":true})"));
    EXPECT_FALSE(keychainContains("anthropic"));

    // In ChatGPT mode (stored or asked for) the account is signed out, here
    // with no account to sign out, and the API key stays.
    keychainSave("openai", "sk-stored-key");
    const std::string noAccount = "No hay una cuenta de ChatGPT seleccionada.";
    // The stored method is still "api" here, so the request's own method alone leads to the
    // sign-out.
    EXPECT_EQ(failureOfRequest(R"({"action":"disconnect","provider":"openai","method":"chatgpt"})"), noAccount);
    keychainSave("openai-method", "chatgpt");
    // The reverse case: the request says "api", but the stored "chatgpt" is enough.
    EXPECT_EQ(failureOfRequest(R"({"action":"disconnect","provider":"openai","method":"api"})"), noAccount);
    // A failed sign-out must not fall through to deleting the API key, nor change the method.
    EXPECT_TRUE(keychainContains("openai"));
    EXPECT_EQ(openaiMethod(), "chatgpt");
}

// One row for askReply: `answer` and `reply` are JSON texts, compared after parsing, so their
// spacing does not matter.
struct AnswerCase {
    // Also becomes the suffix of the test's name, so GoogleTest needs it unique and made of
    // letters, digits and underscores.
    const char* name;
    std::string provider;
    const char* answer;
    const char* reply;
};
// Names the case in test output.
void PrintTo(const AnswerCase& testCase, std::ostream* out) { *out << testCase.name; }

class AskReply : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AskReply, ExtractsTextAndUsage) {
    const AnswerCase& c = GetParam();
    // The optional is dereferenced unchecked, so each row must name a supported provider.
    EXPECT_EQ(askReply(*providerNamed(c.provider), Json::parse(c.answer)), Json::parse(c.reply));
}

// The types of parts are not looked at: "dos" is taken from a refusal because it has a "text",
// while the part with only "refusal" is skipped. A plain string in "output" empties that whole
// list, but a Gemini candidate whose "content" is a string is passed over and "d" is still read.
INSTANTIATE_TEST_SUITE_P(
    Cases, AskReply,
    ::testing::Values(AnswerCase{"openai_two_items", "openai",
                                 R"({"output":[{"type":"reasoning","content":[{"type":"output_text","text":"uno"}]},
                       {"content":[{"type":"refusal","text":"dos"},{"refusal":"x"}]}],"usage":{"total_tokens":9}})",
                                 R"({"text":"uno\ndos","usage":{"total_tokens":9}})"},
                      AnswerCase{"openai_output_with_a_non_object", "openai",
                                 R"({"output":[{"content":[{"text":"a"}]},"b"]})", R"({"text":"","usage":{}})"},
                      AnswerCase{
                          "anthropic_blocks", "anthropic",
                          R"({"content":[{"type":"text","text":"a"},{"type":"tool_use"},{"text":"b"}],"usage":null})",
                          R"({"text":"a\nb","usage":null})"},
                      AnswerCase{"gemini_without_thoughts", "google",
                                 R"({"candidates":[{"content":{"parts":[{"text":"a"},{"text":"t","thought":true},
                       {"text":"c","thought":false}]}},{"content":"x"},{"content":{"parts":[{"text":"d"}]}}],
                       "usageMetadata":{"totalTokenCount":3}})",
                                 R"({"text":"a\nc\nd","usage":{"totalTokenCount":3}})"},
                      AnswerCase{"usage_wins_over_usage_metadata", "google", R"({"usage":1,"usageMetadata":{"a":1}})",
                                 R"({"text":"","usage":1})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AskReplyLength, CutsTheTextTo150000Characters) {
    const std::string accented = "e\xCC\x81";  // one character of two code points
    std::string longText;
    // One character over the limit, so exactly one has to go: 450,003 bytes become 450,000.
    for (int i = 0; i < 150'001; ++i) longText += accented;
    // The inner braces make "content" a list holding one object, the shape from which answerTexts
    // takes blocks.
    const Json reply = askReply(Provider::anthropic, Json{{"content", {{{"text", longText}}}}});
    // The size tells the ways of counting apart: cutting by code points would leave 225,000 bytes,
    // and cutting by bytes 150,000.
    EXPECT_EQ(reply["text"].get<std::string>().size(), 150'000 * accented.size());
}

}  // namespace
