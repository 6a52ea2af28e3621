// Asking a question through the sidecar binary, unstreamed and streamed, with
// the keys in a real keyring and a fake provider on loopback.

#include "provider_profile.h"

#include <chrono>
#include <thread>

using Json = nlohmann::json;

namespace {

struct ProviderCase {
    std::string provider, key, model;
};
// Names the case in test output.
void PrintTo(const ProviderCase& testCase, std::ostream* out) { *out << testCase.provider; }

const ProviderCase kProviders[] = {
    {"openai", "sk-openai-0123456789", "gpt-5"},
    {"anthropic", "sk-ant-0123456789", "claude-sonnet-4"},
    {"google", "AIza0123456789", "models/gemini-2.5-pro"},
};

class ProviderAsk : public ::testing::TestWithParam<ProviderCase> {
protected:
    void SetUp() override {
        REQUIRE_TEST_KEYRING();
        sidecar_ = profile_.start();
        const Json connected =
            sidecar_->request(Json{{"action", "connect"}, {"provider", GetParam().provider}, {"key", GetParam().key}});
        ASSERT_EQ(connected["connected"], true) << connected;
    }

    static Json askRequest(bool stream) {
        Json request{
            {"action", "ask"}, {"provider", GetParam().provider}, {"model", GetParam().model}, {"prompt", "¿Qué tal?"}};
        if (stream) request["streamEvents"] = true;
        return request;
    }

    Json ask(bool stream, std::vector<std::string>* deltas = nullptr) {
        return sidecar_->request(askRequest(stream), deltas);
    }

    // The one question the fake provider received.
    RecordedRequest question() {
        auto requests = provider_.requests();
        EXPECT_EQ(requests.size(), 2u);  // the listing of connect, then the question
        return requests.back();
    }

    FakeProvider provider_;
    TestProfile profile_{providerSettings(provider_.baseURL())};
    std::unique_ptr<SidecarProcess> sidecar_;
};

// The body each provider must receive for the question, with and without stream.
Json expectedBody(const std::string& provider, bool stream) {
    Json body;
    if (provider == "openai") {
        body = Json{{"model", "gpt-5"}, {"input", "¿Qué tal?"}, {"store", false}, {"max_output_tokens", 8192}};
    } else if (provider == "anthropic") {
        body = Json{{"model", "claude-sonnet-4"},
                    {"max_tokens", 8192},
                    {"messages", {{{"role", "user"}, {"content", "¿Qué tal?"}}}}};
    } else {
        return Json{{"contents", {{{"parts", {{{"text", "¿Qué tal?"}}}}}}},
                    {"generationConfig", {{"maxOutputTokens", 8192}}}};
    }
    if (stream) body["stream"] = true;
    return body;
}

std::string expectedPath(const std::string& provider, bool stream) {
    if (provider == "openai") return "/v1/responses";
    if (provider == "anthropic") return "/v1/messages";
    return stream ? "/v1beta/models/gemini-2.5-pro:streamGenerateContent?alt=sse"
                  : "/v1beta/models/gemini-2.5-pro:generateContent";
}

Json expectedUsage(const std::string& provider) {
    if (provider == "openai") return Json{{"input_tokens", 3}, {"output_tokens", 5}};
    if (provider == "anthropic") return Json{{"input_tokens", 3}, {"output_tokens", 5}};
    return Json{{"promptTokenCount", 3}, {"candidatesTokenCount", 5}};
}

TEST_P(ProviderAsk, AnswersUnstreamed) {
    std::vector<std::string> deltas;
    EXPECT_EQ(ask(false, &deltas), (Json{{"text", "Hola, mundo"}, {"usage", expectedUsage(GetParam().provider)}}));
    EXPECT_TRUE(deltas.empty());
    const RecordedRequest request = question();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, expectedPath(GetParam().provider, false));
    EXPECT_EQ(Json::parse(request.body), expectedBody(GetParam().provider, false));
    EXPECT_EQ(request.header("Content-Type"), "application/json");
}

TEST_P(ProviderAsk, StreamsDeltasBeforeTheReplyAndNoneAfter) {
    // The pieces go out one by one, each only once the previous one's
    // DeltaEvent came and well over the 80 ms the sidecar gathers text for
    // after it: each is a DeltaEvent of its own.
    provider_.setAnswerPieces({"Uno", " dos", " tres"});
    provider_.closeGate();
    sidecar_->send(askRequest(true));
    for (const std::string piece : {"Uno", " dos", " tres"}) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        provider_.letOneThrough();
        EXPECT_EQ(sidecar_->readMessage(), (Json{{"event", "delta"}, {"text", piece}}));
    }
    EXPECT_EQ(sidecar_->readMessage(), (Json{{"text", "Uno dos tres"}, {"usage", expectedUsage(GetParam().provider)}}));

    const RecordedRequest asked = question();
    EXPECT_EQ(asked.path, expectedPath(GetParam().provider, true));
    EXPECT_EQ(Json::parse(asked.body), expectedBody(GetParam().provider, true));

    // Nothing follows the reply: the next frame is the reply to the next request.
    std::vector<std::string> late;
    EXPECT_EQ(sidecar_->request(Json{{"action", "status"}}, &late)["connected"][GetParam().provider], true);
    EXPECT_TRUE(late.empty());
}

TEST_P(ProviderAsk, FastPiecesAreGatheredIntoFewerDeltas) {
    std::vector<std::string> pieces(200, "x");
    provider_.setAnswerPieces(pieces);
    provider_.setStreamPacing(1, std::chrono::milliseconds(1));
    std::vector<std::string> deltas;
    const auto start = std::chrono::steady_clock::now();
    const Json reply = ask(true, &deltas);
    const auto streamed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(reply["text"], std::string(200, 'x'));
    std::string text;
    for (const std::string& delta : deltas) text += delta;
    EXPECT_EQ(text, std::string(200, 'x'));
    // At least 200 ms of pieces, at most one DeltaEvent per 80 ms of them and a last one.
    EXPECT_LE(deltas.size(), 2 + static_cast<std::size_t>(streamed / std::chrono::milliseconds(80)));
}

INSTANTIATE_TEST_SUITE_P(Providers, ProviderAsk, ::testing::ValuesIn(kProviders),
                         [](const auto& info) { return info.param.provider; });

// Malformed or failing answers, streamed or not, each with its reply.
struct BrokenStreamCase {
    const char* name;
    ProviderCase provider;
    FixedAnswer answer;
    std::string error;  // the reply's error sentence
    bool stream = true;
    Json reply = nullptr;  // the whole reply instead, when the answer is taken
};
// Names the case in test output.
void PrintTo(const BrokenStreamCase& testCase, std::ostream* out) { *out << testCase.name; }

class ProviderBrokenStream : public ::testing::TestWithParam<BrokenStreamCase> {};

TEST_P(ProviderBrokenStream, RepliesWithItsSentence) {
    REQUIRE_TEST_KEYRING();
    const BrokenStreamCase& c = GetParam();
    FakeProvider provider;
    TestProfile profile(providerSettings(provider.baseURL()));
    auto sidecar = profile.start();
    ASSERT_EQ(sidecar->request(
                  Json{{"action", "connect"}, {"provider", c.provider.provider}, {"key", c.provider.key}})["connected"],
              true);
    provider.answerEverythingWith(c.answer);
    const Json reply = sidecar->request(Json{{"action", "ask"},
                                             {"provider", c.provider.provider},
                                             {"model", c.provider.model},
                                             {"prompt", "hola"},
                                             {"streamEvents", c.stream}});
    const Json expected = c.reply.is_null() ? Json{{"error", c.error}} : c.reply;
    EXPECT_EQ(reply, expected);
}

std::string withoutLastLine(std::string stream) {
    stream.resize(stream.size() - 1);  // the final empty line of the completed event
    return stream;
}

const ProviderCase kOpenAI = kProviders[0];
const ProviderCase kAnthropic = kProviders[1];
const ProviderCase kGemini = kProviders[2];

INSTANTIATE_TEST_SUITE_P(
    Cases, ProviderBrokenStream,
    ::testing::Values(
        BrokenStreamCase{"openai_truncated_before_completed",
                         kOpenAI,
                         {200, "text/event-stream", withoutLastLine(FakeProvider::openaiStream({"a", "b"}))},
                         "La conexión de ChatGPT se ha interrumpido antes de completar la respuesta."},
        BrokenStreamCase{
            "openai_failed_event",
            kOpenAI,
            {200, "text/event-stream",
             "data: {\"type\":\"response.failed\",\"response\":{\"error\":{\"code\":\"server_error\"}}}\n\n"},
            "ChatGPT no ha completado la respuesta. Inténtalo de nuevo."},
        BrokenStreamCase{"openai_event_not_json",
                         kOpenAI,
                         {200, "text/event-stream", "data: {oops\n\n"},
                         "No se ha podido procesar la solicitud."},
        BrokenStreamCase{
            "openai_status_429",
            kOpenAI,
            {429, "application/json", "{}"},
            "Has alcanzado una cuota o límite del proveedor. Revisa el saldo y los límites en su plataforma."},
        BrokenStreamCase{
            "anthropic_without_stop",
            kAnthropic,
            {200, "text/event-stream",
             "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"a\"}}\n\n"},
            "El proveedor no ha completado la respuesta."},
        BrokenStreamCase{"anthropic_error_event",
                         kAnthropic,
                         {200, "text/event-stream",
                          FakeProvider::anthropicStream({"a"}) + "data: {\"type\":\"error\",\"error\":{}}\n\n"},
                         "El proveedor ha interrumpido la respuesta."},
        BrokenStreamCase{"anthropic_bytes_after_an_event",
                         kAnthropic,
                         {200, "text/event-stream",
                          FakeProvider::anthropicStream({"a"}) +
                              std::string("data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\","
                                          "\"text\":\"b\"}}\0x\n\n",
                                          81)},
                         "",
                         true,
                         Json{{"text", "a"}, {"usage", {{"input_tokens", 3}, {"output_tokens", 5}}}}},
        BrokenStreamCase{"gemini_token_limit",
                         kGemini,
                         {200, "text/event-stream",
                          "data: {\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"a\"}]},\"finishReason\":"
                          "\"MAX_TOKENS\"}]}\n\n"},
                         "El proveedor no ha completado la respuesta."},
        BrokenStreamCase{"gemini_not_a_stream",
                         kGemini,
                         {200, "text/html", "<html></html>"},
                         "El proveedor no ha completado la respuesta."},
        BrokenStreamCase{"unstreamed_not_json",
                         kAnthropic,
                         {200, "text/html", "<html></html>"},
                         "No se ha podido procesar la solicitud.",
                         false},
        BrokenStreamCase{
            "unstreamed_with_a_nul_tail",
            kAnthropic,
            {200, "application/json", std::string(R"({"content":[{"type":"text","text":"a"}]})") + '\0' + "<html>"},
            "No se ha podido procesar la solicitud.",
            false},
        BrokenStreamCase{"unstreamed_array",
                         kOpenAI,
                         {200, "application/json", "[{\"output\":[]}]"},
                         "Respuesta del proveedor no válida.",
                         false},
        BrokenStreamCase{"unstreamed_empty_204",
                         kGemini,
                         {204, "application/json", ""},
                         "No se ha podido procesar la solicitud.",
                         false},
        BrokenStreamCase{"unstreamed_404",
                         kGemini,
                         {404, "application/json", "{}"},
                         "El modelo o recurso no está disponible para esta cuenta.",
                         false},
        BrokenStreamCase{"unstreamed_missing_keys",
                         kOpenAI,
                         {200, "application/json", "{\"id\":\"x\"}"},
                         "",
                         false,
                         Json{{"text", ""}, {"usage", Json::object()}}},
        BrokenStreamCase{
            "unstreamed_wrong_types",
            kGemini,
            {200, "application/json", "{\"candidates\":{\"content\":1},\"usageMetadata\":null,\"usage\":[1]}"},
            "",
            false,
            Json{{"text", ""}, {"usage", Json::array({1})}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProviderAskValidation, RefusesBadModelsAndPromptsWithoutAsking) {
    REQUIRE_TEST_KEYRING();
    FakeProvider provider;
    TestProfile profile(providerSettings(provider.baseURL()));
    auto sidecar = profile.start();
    sidecar->request(Json{{"action", "connect"}, {"provider", "google"}, {"key", "AIza0123456789"}});
    const struct {
        Json model, prompt;
        std::string error;
    } cases[] = {
        {"gemini..pro", "hola", "Modelo o mensaje no válido."},
        {"gemini pro", "hola", "Modelo o mensaje no válido."},
        {"gemini-pro", "", "Modelo o mensaje no válido."},
        {"models/a/b", "hola", "Identificador de modelo Gemini no válido."},
        {"a:b", "hola", "Identificador de modelo Gemini no válido."},
        {"gemini-pro", 5, "Falta el mensaje o el modelo."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            sidecar->request(Json{{"action", "ask"}, {"provider", "google"}, {"model", c.model}, {"prompt", c.prompt}}),
            (Json{{"error", c.error}}));
    }
    EXPECT_EQ(provider.requests().size(), 1u);  // only the listing of connect
}

TEST(ProviderAskLength, LongAnswersAreCutTo150000Characters) {
    REQUIRE_TEST_KEYRING();
    FakeProvider provider;
    TestProfile profile(providerSettings(provider.baseURL()));
    provider.setAnswerPieces({std::string(150'010, 'a')});
    auto sidecar = profile.start();
    sidecar->request(Json{{"action", "connect"}, {"provider", "anthropic"}, {"key", "sk-ant-0123456789"}});
    const Json reply =
        sidecar->request(Json{{"action", "ask"}, {"provider", "anthropic"}, {"model", "claude"}, {"prompt", "hola"}});
    EXPECT_EQ(reply["text"], std::string(150'000, 'a'));
}

}  // namespace

// A count no 64-bit integer holds comes back in the reply as it was written,
// also when the answer is rebuilt from its stream.
TEST(ProviderAskNumbers, StreamedUsageKeepsIntegersBeyond64Bits) {
    REQUIRE_TEST_KEYRING();
    const std::string big = "18446744073709551616";
    const struct {
        ProviderCase provider;
        std::string stream;
    } cases[] = {
        {kOpenAI,
         "data: {\"type\":\"response.completed\",\"response\":{\"output\":[{\"type\":\"message\",\"content\":"
         "[{\"type\":\"output_text\",\"text\":\"a\"}]}],\"usage\":{\"n\":" +
             big + "}}}\n\n"},
        {kAnthropic,
         "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"a\"}}\n\n"
         "data: {\"type\":\"message_delta\",\"usage\":{\"n\":" +
             big +
             "}}\n\n"
             "data: {\"type\":\"message_stop\"}\n\n"},
        {kGemini,
         "data: {\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"a\"}]},\"finishReason\":\"STOP\"}],"
         "\"usageMetadata\":{\"n\":" +
             big + "}}\r\n\r\n"},
    };
    for (const auto& c : cases) {
        FakeProvider provider;
        TestProfile profile(providerSettings(provider.baseURL()));
        auto sidecar = profile.start();
        sidecar->request(Json{{"action", "connect"}, {"provider", c.provider.provider}, {"key", c.provider.key}});
        provider.answerEverythingWith({200, "text/event-stream", c.stream});
        sidecar->send(Json{{"action", "ask"},
                           {"provider", c.provider.provider},
                           {"model", c.provider.model},
                           {"prompt", "hola"},
                           {"streamEvents", true}});
        std::optional<std::string> reply;
        do reply = sidecar->readFrame();
        while (reply && reply->starts_with("{\"event\""));
        EXPECT_EQ(reply, "{\"text\":\"a\",\"usage\":{\"n\":" + big + "}}") << c.provider.provider;
    }
}
