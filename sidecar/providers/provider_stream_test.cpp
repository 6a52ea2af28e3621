// Rebuilding provider answers from complete event streams.

#include "providers/provider_stream.h"

#include "host/host_error.h"
#include "host_error_sentence.h"
#include "providers/delta_events.h"
#include "stream_rebuild.h"

#include <gtest/gtest.h>

#include <ostream>

#include <functional>

namespace {

// These sentences are written out again here instead of being shared with the rebuilders, so a
// change of wording there fails the tests. This one is for a stream in which no completed event
// was closed by an empty line.
const std::string kInterrupted = "La conexión de ChatGPT se ha interrumpido antes de completar la respuesta.";
// The fallback for a failure event whose code is absent, is not text, or is not one of the two
// codes that have a sentence of their own.
const std::string kNotCompleted = "ChatGPT no ha completado la respuesta. Inténtalo de nuevo.";
// For a payload that is JSON but no object with a text `type`, such as [1,2] or {"type":3}.
const std::string kInvalidEvent = "La respuesta de ChatGPT no es válida.";
// For text streams: the mere presence of an `error` key is enough, so {"error":null} fails as well
// as an event of type "error".
const std::string kProviderInterrupted = "El proveedor ha interrumpido la respuesta.";
// For text streams that lack either the completing event or the text; both are needed.
const std::string kProviderIncomplete = "El proveedor no ha completado la respuesta.";

// The outcome of a rebuild: the rebuilt answer as JSON, or the failure's sentence.
std::string outcome(const std::function<Json()>& rebuild) {
    std::string answer;
    // An empty sentence stands for a rebuild that threw no HostError. Answer and failure come back
    // as one string, so two rebuilds can be compared with a single check whether they succeed or
    // fail.
    const std::string failure = hostErrorSentence([&] { answer = serializeJson(rebuild()); });
    return failure.empty() ? answer : failure;
}

// The body rebuilt as it is while it streams: handed one byte at a time to
// the sink of the answer (with a status that writes no DeltaEvent).
Json rebuiltByteByByte(const std::string& provider, const std::string& body) {
    // The name must be one that providerNamed knows, as its optional is dereferenced without a
    // check. The rebuilder is declared before the sink, which gets only a raw pointer to it, and
    // so is destroyed after it.
    const std::unique_ptr<StreamRebuilder> rebuilder = makeStreamRebuilder(*providerNamed(provider));
    DeltaEventWriter sink(rebuilder.get());
    // Single bytes put a boundary at every possible place: inside "data:", between CR and LF, and
    // within a multibyte character. The view points at the loop variable and is good only during
    // the call. An empty body makes no call at all.
    for (const char byte : body) sink.received(201, std::string_view(&byte, 1));
    // The end is told before the answer is asked for, since only then is it known that an
    // unfinished last line is the rest of the stream.
    sink.ended();
    return sink.rebuiltAnswer();
}

// The first line feed ends the data line and the second makes the empty line that closes the
// block. Without the second the event would be ignored as unterminated. A field line put in front,
// such as "event: response.created\n", joins the same block.
const std::string kCompleted = "data: {\"type\":\"response.completed\",\"response\":{\"id\":\"r1\",\"output\":[]}}\n\n";

// A body and the one way it must end: cases with a `failure` leave `resultID` empty, and it is not
// looked at for them.
struct ResponsesCase {
    // Becomes part of the test's name, so it must be unique in the suite and hold only letters,
    // digits and underscores.
    const char* name;
    std::string body;
    std::string failure;   // "" when the stream rebuilds
    std::string resultID;  // `id` of the rebuilt response
};
// Names the case in test output.
void PrintTo(const ResponsesCase& testCase, std::ostream* out) { *out << testCase.name; }

class ResponsesStream : public ::testing::TestWithParam<ResponsesCase> {};

// Rebuilds each body whole and then byte by byte, and wants the same end from both.
TEST_P(ResponsesStream, RebuildsOrFailsWithItsSentence) {
    const ResponsesCase& c = GetParam();
    Json result;
    EXPECT_EQ(hostErrorSentence([&] { result = rebuildResponsesStream(c.body); }), c.failure);
    // `result` is assigned only when the rebuild did not throw, so it is read only for cases that
    // should succeed.
    if (c.failure.empty()) {
        // The "" default turns a missing `id` into an ordinary mismatch instead of an exception.
        EXPECT_EQ(result.value("id", ""), c.resultID);
    }
    // Compares the whole serialized answers, so it also notices differences outside `id`, and it
    // covers the failing cases too.
    EXPECT_EQ(outcome([&] { return rebuiltByteByByte("openai", c.body); }),
              outcome([&] { return rebuildResponsesStream(c.body); }));
}

// The first failure stays, which is why several failing bodies end with a good kCompleted. A block
// is judged as a whole: "[DONE]" followed by a second data line becomes "[DONE]\n{...}", which is
// neither the end mark nor JSON. The bare number 42 gets the generic sentence, as broken JSON
// does, while [1,2] gets kInvalidEvent. The no-break and ideographic spaces are trimmed but are
// not JSON white space, so that case takes the path where the block is read again when it ends.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResponsesStream,
    ::testing::Values(
        ResponsesCase{"completed", "event: response.created\n" + kCompleted, "", "r1"},
        ResponsesCase{
            "deltas_then_completed",
            "data: {\"type\":\"response.output_text.delta\",\"delta\":\"Ho\"}\n\n" + kCompleted + "data: [DONE]\n\n",
            "", "r1"},
        ResponsesCase{"crlf_line_ends",
                      ": keep-alive\r\n\r\nevent: x\r\ndata: "
                      "{\"type\":\"response.completed\",\"response\":{\"id\":\"r2\"}}\r\n\r\n",
                      "", "r2"},
        ResponsesCase{"unterminated_completed_is_ignored",
                      "data: {\"type\":\"response.completed\",\"response\":{\"id\":\"r1\"}}\n", kInterrupted, ""},
        ResponsesCase{"empty_body", "", kInterrupted, ""},
        ResponsesCase{"data_split_over_two_lines",
                      "data: {\"type\":\"response.completed\",\ndata:\t\"response\":{\"id\":\"r3\"}}\n\n", "", "r3"},
        ResponsesCase{"later_completed_wins",
                      kCompleted + "data: {\"type\":\"response.completed\",\"response\":{\"id\":\"r4\"}}\n\n", "",
                      "r4"},
        ResponsesCase{"completed_without_object_response_changes_nothing",
                      kCompleted + "data: {\"type\":\"response.completed\",\"response\":[1]}\n\n", "", "r1"},
        ResponsesCase{"error_after_completed", kCompleted + "data: {\"type\":\"error\",\"message\":\"x\"}\n\n",
                      kNotCompleted, ""},
        ResponsesCase{"top_level_code",
                      "data: {\"type\":\"error\",\"code\":\"subscription_sharing_usage_unavailable\"}\n\n",
                      "El uso de tu plan no está disponible para esta aplicación. Revisa sus permisos en ChatGPT.", ""},
        ResponsesCase{"code_inside_response_error",
                      "data: {\"type\":\"response.failed\",\"response\":{\"error\":{\"code\":"
                      "\"subscription_sharing_usage_unavailable\"}}}\n\n",
                      "El uso de tu plan no está disponible para esta aplicación. Revisa sus permisos en ChatGPT.", ""},
        ResponsesCase{
            "code_inside_event_error",
            "data: {\"type\":\"response.incomplete\",\"error\":{\"code\":"
            "\"subscription_sharing_usage_limit_exceeded\"}}\n\n",
            "Has alcanzado el límite de tu plan para esta aplicación. Revisa el uso en Configuración de ChatGPT.", ""},
        ResponsesCase{
            "response_error_wins_over_event_error",
            "data: {\"type\":\"response.failed\",\"error\":{\"code\":\"subscription_sharing_usage_limit_exceeded\"},"
            "\"response\":{\"error\":{\"code\":\"other\"}}}\n\n",
            kNotCompleted, ""},
        ResponsesCase{"numeric_code_is_no_code", "data: {\"type\":\"error\",\"code\":7}\n\n", kNotCompleted, ""},
        ResponsesCase{"event_without_type", "data: {\"delta\":\"x\"}\n\n" + kCompleted, kInvalidEvent, ""},
        ResponsesCase{"event_with_numeric_type", "data: {\"type\":3}\n\n", kInvalidEvent, ""},
        ResponsesCase{"array_payload", "data: [1,2]\n\n", kInvalidEvent, ""},
        ResponsesCase{"broken_json_fails_generically", "data: {\"type\":\n\n" + kCompleted,
                      "No se ha podido procesar la solicitud.", ""},
        ResponsesCase{"bare_number_fails_generically", "data: 42\n\n" + kCompleted,
                      "No se ha podido procesar la solicitud.", ""},
        ResponsesCase{"space_around_the_payload_is_trimmed",
                      "data: \t{\"type\":\"response.completed\",\"response\":{\"id\":\"r5\"}} \t\r\n\n", "", "r5"},
        ResponsesCase{"unicode_space_around_the_payload_is_trimmed",
                      "data:\u00a0{\"type\":\"response.completed\",\"response\":{\"id\":\"r6\"}}\u3000\n\n", "", "r6"},
        ResponsesCase{"done_then_completed_in_one_block_is_read_whole",
                      "data: [DONE]\ndata: {\"type\":\"response.completed\"}\n\n" + kCompleted,
                      "No se ha podido procesar la solicitud.", ""},
        ResponsesCase{"comment_only_block_is_skipped", ": ping\n\n" + kCompleted, "", "r1"},
        ResponsesCase{"data_field_is_case_sensitive", "Data: {\"x\":1}\n\n" + kCompleted, "", "r1"},
        ResponsesCase{"invalid_utf8_is_replaced",
                      "data: {\"type\":\"response.completed\",\"response\":{\"id\":\"\xff\"}}\n\n", "",
                      "\xEF\xBF\xBD"}),
    [](const auto& info) { return std::string(info.param.name); });

// When `failure` is set, `text` and `usage` are not compared.
struct TextCase {
    const char* name;
    // A name from the provider table; it selects the rebuilder and also where textAndUsage looks.
    std::string provider;
    std::string body;
    std::string failure;
    std::string text;
    // A stream that succeeds without usage must say Json::object() here, because the rebuilder
    // starts from an empty object. The {} of the failing cases is a JSON null, which would not
    // compare equal to it.
    Json usage;
};
// Names the case in test output.
void PrintTo(const TextCase& testCase, std::ostream* out) { *out << testCase.name; }

class TextStream : public ::testing::TestWithParam<TextCase> {};

// The answer text and usage of a rebuilt object, read where the unstreamed
// answer of the provider keeps them.
std::pair<std::string, Json> textAndUsage(const std::string& provider, const Json& result) {
    // Any name but "anthropic" is read in the Gemini shape. The keys are indexed on a const Json
    // without a check, so only a successfully rebuilt answer may be passed in.
    if (provider == "anthropic") return {result["content"][0]["text"], result["usage"]};
    return {result["candidates"][0]["content"]["parts"][0]["text"], result["usageMetadata"]};
}

TEST_P(TextStream, RebuildsOrFailsWithItsSentence) {
    const TextCase& c = GetParam();
    Json result;
    EXPECT_EQ(hostErrorSentence([&] { result = rebuildTextStream(c.body, *providerNamed(c.provider)); }), c.failure);
    // Stands before the early return so that failing streams are also compared between the two
    // ways of feeding them.
    EXPECT_EQ(outcome([&] { return rebuiltByteByByte(c.provider, c.body); }),
              outcome([&] { return rebuildTextStream(c.body, *providerNamed(c.provider)); }));
    // After a failure `result` is still null and has none of the keys that textAndUsage indexes.
    if (!c.failure.empty()) return;
    auto [text, usage] = textAndUsage(c.provider, result);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(usage, c.usage);
}

// The text is pasted into the JSON as it is, so quotes and backslashes must come already escaped.
// One line feed is enough, as text streams are read line by line and not in blocks.
std::string anthropicDelta(const std::string& text) {
    return "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"" + text + "\"}}\n";
}
const std::string kMessageStop = "data: {\"type\":\"message_stop\"}\n";

// `extra` lands inside the candidate, after its `content`, and must start with a comma, as in
// ,"finishReason":"STOP". Without it the event brings text but does not complete the answer.
std::string geminiEvent(const std::string& text, const std::string& extra = "") {
    return "data: {\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"" + text + "\"}]}" + extra + "}]}\n";
}

// Usage merges key by key at the top level only: {"a":1,"nested":{"x":1}} followed by
// {"b":2,"a":3,"nested":{"y":2}} leaves a=3, b=2 and a `nested` that holds just y. A `usage` of
// null still takes precedence over `usageMetadata`, and not being an object it adds nothing, so
// the result is {}.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextStream,
    ::testing::Values(
        TextCase{"anthropic_text_and_stop", "anthropic",
                 "event: message_start\ndata: {\"type\":\"message_start\",\"usage\":{\"input_tokens\":5}}\n\n" +
                     anthropicDelta("Hola") + "\n" + anthropicDelta(", mundo") + "\n" +
                     "data: {\"type\":\"message_delta\",\"usage\":{\"output_tokens\":3}}\n" + kMessageStop,
                 "", "Hola, mundo", Json{{"input_tokens", 5}, {"output_tokens", 3}}},
        TextCase{"anthropic_stop_without_text", "anthropic", kMessageStop, kProviderIncomplete, "", {}},
        TextCase{"anthropic_text_without_stop", "anthropic", anthropicDelta("Hola"), kProviderIncomplete, "", {}},
        TextCase{"anthropic_error_event",
                 "anthropic",
                 anthropicDelta("Hola") + "data: {\"type\":\"error\",\"error\":{\"type\":\"overloaded_error\"}}\n" +
                     kMessageStop,
                 kProviderInterrupted,
                 "",
                 {}},
        TextCase{"error_null_fails",
                 "anthropic",
                 anthropicDelta("Hola") + "data: {\"error\":null}\n" + kMessageStop,
                 kProviderInterrupted,
                 "",
                 {}},
        TextCase{"error_after_stop_fails",
                 "anthropic",
                 anthropicDelta("Hola") + kMessageStop + "data: {\"type\":\"error\"}\n",
                 kProviderInterrupted,
                 "",
                 {}},
        TextCase{"broken_lines_are_skipped", "anthropic",
                 "data: {\"type\":\n" + anthropicDelta("Hola") + "data: [DONE]\ndata: 12\n" + kMessageStop, "", "Hola",
                 Json::object()},
        TextCase{"crlf_lines", "anthropic",
                 "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\","
                 "\"text\":\"a\"}}\r\n\r\ndata: {\"type\":\"message_stop\"}\r\n",
                 "", "a", Json::object()},
        TextCase{"text_after_stop_still_counts", "anthropic", anthropicDelta("a") + kMessageStop + anthropicDelta("b"),
                 "", "ab", Json::object()},
        TextCase{"last_line_without_feed_is_read", "anthropic",
                 anthropicDelta("a") + "data: {\"type\":\"message_stop\"}", "", "a", Json::object()},
        TextCase{"gemini_stop", "google",
                 geminiEvent("Hola") + "\n" + geminiEvent(" mundo", ",\"finishReason\":\"STOP\""), "", "Hola mundo",
                 Json::object()},
        TextCase{"gemini_token_limit_does_not_complete",
                 "google",
                 geminiEvent("Hola", ",\"finishReason\":\"MAX_TOKENS\""),
                 kProviderIncomplete,
                 "",
                 {}},
        TextCase{"gemini_thought_parts_are_left_out", "google",
                 "data: {\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"a\"},{\"text\":\"b\",\"thought\":true},"
                 "{\"text\":\"c\"}]},\"finishReason\":\"STOP\"}]}\n",
                 "", "ac", Json::object()},
        TextCase{"usage_merges_one_level_deep", "google",
                 "data: {\"candidates\":[],\"usageMetadata\":{\"a\":1,\"nested\":{\"x\":1}}}\n" +
                     geminiEvent("t", ",\"finishReason\":\"STOP\"") +
                     "data: {\"candidates\":[],\"usageMetadata\":{\"b\":2,\"a\":3,\"nested\":{\"y\":2}}}\n",
                 "", "t", Json{{"a", 3}, {"b", 2}, {"nested", {{"y", 2}}}}},
        // Objects that differ only in their numbers replace each other whole;
        // keys that differ in a digit, or escapes, are other keys.
        TextCase{
            "usage_of_the_same_keys_and_of_others", "google",
            "data: {\"usageMetadata\":{\"k1\":1,\"n\":{\"v\":1}}}\n"
            "data: {\"usageMetadata\":{\"k2\":2,\"n\":{\"v\":22}}}\n"
            "data: {\"usageMetadata\":{\"#aaaaaa1\":1}}\n"
            "data: {\"usageMetadata\":{\"#aaaaaa2\":1}}\n"
            "data: {\"usageMetadata\":{\"e\":5e1}}\n"
            "data: {\"usageMetadata\":{\"a\\\"1\":-1.5,\"t\":1}}\n"
            "data: {\"usageMetadata\":{\"a\\\"1\":7,\"t\":20}}\n" +
                geminiEvent("t", ",\"finishReason\":\"STOP\""),
            "", "t",
            parseJson(R"({"k1":1,"k2":2,"n":{"v":22},"#aaaaaa1":1,"#aaaaaa2":1,"e":5e1,"a\"1":7,"t":20})").value()},
        TextCase{
            "usage_key_shadows_usage_metadata", "google",
            "data: {\"usage\":null,\"usageMetadata\":{\"a\":1}}\n" + geminiEvent("t", ",\"finishReason\":\"STOP\""), "",
            "t", Json::object()}),
    [](const auto& info) { return std::string(info.param.name); });

// Compares the entire object, so an added key would fail here though the cases above would not
// notice it. `usage` is expected as {} even though no event carried any.
TEST(TextStream, AnthropicResultCarriesOnlyTextAndUsage) {
    const Json result = rebuildTextStream(anthropicDelta("x") + kMessageStop, Provider::anthropic);
    // The parentheses around the expected value keep the macro from splitting it at the commas
    // between its braces.
    EXPECT_EQ(result, (Json{{"content", Json::array({Json{{"text", "x"}}})}, {"usage", Json::object()}}));
}

}  // namespace
