// Provider answers that nest a kept value 100,000 levels deep (a 200 KB body):
// the sidecar answers each with a reply and goes on serving.

#include "provider_profile.h"

using Json = nlohmann::json;

namespace {

std::string deepArray(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

struct DeepAnswerCase {
    const char* name;
    const char* provider;
    const char* key;
    const char* model;
    bool stream;
    FixedAnswer answer;
    Json reply;
};
// Names the case in test output.
void PrintTo(const DeepAnswerCase& testCase, std::ostream* out) { *out << testCase.name; }

class ProviderDeepAnswer : public ::testing::TestWithParam<DeepAnswerCase> {};

TEST_P(ProviderDeepAnswer, IsAnsweredAndTheSidecarGoesOn) {
    REQUIRE_TEST_KEYRING();
    const DeepAnswerCase& c = GetParam();
    FakeProvider provider;
    TestProfile profile(providerSettings(provider.baseURL()));
    auto sidecar = profile.start();
    ASSERT_EQ(sidecar->request(Json{{"action", "connect"}, {"provider", c.provider}, {"key", c.key}})["connected"],
              true);
    provider.answerEverythingWith(c.answer);
    const Json reply = sidecar->request(Json{{"action", "ask"},
                                             {"provider", c.provider},
                                             {"model", c.model},
                                             {"prompt", "hola"},
                                             {"streamEvents", c.stream}});
    EXPECT_EQ(reply, c.reply);
    EXPECT_EQ(sidecar->request(Json{{"action", "status"}})["connected"][c.provider], true);
}

const std::string kDeep = deepArray(100'000);

std::string anthropicStreamWithDeepUsage() {
    return "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"a\"}}\n\n"
           "data: {\"type\":\"message_delta\",\"usage\":" +
           kDeep +
           "}\n\n"
           "data: {\"type\":\"message_stop\"}\n\n";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProviderDeepAnswer,
    ::testing::Values(DeepAnswerCase{"unstreamed_usage",
                                     "anthropic",
                                     "sk-ant-0123456789",
                                     "claude-sonnet-4",
                                     false,
                                     {200, "application/json",
                                      "{\"content\":[{\"type\":\"text\",\"text\":\"a\"}],\"usage\":" + kDeep + "}"},
                                     Json{{"error", "No se ha podido procesar la solicitud."}}},
                      // The unreadable event line is skipped like any other.
                      DeepAnswerCase{"streamed_message_delta_usage",
                                     "anthropic",
                                     "sk-ant-0123456789",
                                     "claude-sonnet-4",
                                     true,
                                     {200, "text/event-stream", anthropicStreamWithDeepUsage()},
                                     Json{{"text", "a"}, {"usage", Json::object()}}},
                      DeepAnswerCase{
                          "completed_responses_usage",
                          "openai",
                          "sk-openai-0123456789",
                          "gpt-5",
                          true,
                          {200, "text/event-stream",
                           "data: {\"type\":\"response.completed\",\"response\":{\"usage\":" + kDeep + "}}\n\n"},
                          Json{{"error", "No se ha podido procesar la solicitud."}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
