// The event reading gives what parsing the whole event and reading it would.

#include "providers/provider_event.h"

#include "provider_event_reference.h"

#include <gtest/gtest.h>

namespace {

// Reads one payload twice, once through ProviderEventReader and once through the reference that
// parses the whole tree, and compares the two. The checks are EXPECT, not ASSERT, so one run
// reports each field that differs, and each message carries the payload because the table entries
// have no names.
void expectSameReading(const std::string& payload) {
    // A fresh reader for each payload, so that no reading can lean on what an earlier one left
    // behind. It stays alive for as long as `fast`, a reference obtained from it, is in use.
    ProviderEventReader reader;
    const EventReading& fast = reader.read(payload);
    const TreeReading tree = readProviderEventThroughTree(payload);
    EXPECT_EQ(fast.kind, tree.kind) << payload;
    EXPECT_EQ(fast.event.type, tree.type) << payload;
    EXPECT_EQ(fast.event.code, tree.code) << payload;
    EXPECT_EQ(fast.event.error, tree.error) << payload;
    EXPECT_EQ(fast.event.response, tree.response) << payload;
    // For Gemini this is the joined text of the parts not marked as thoughts: "a", a thought "b"
    // and "c" give "ac".
    EXPECT_EQ(fast.event.text, tree.text) << payload;
    // Sensitive to duplicate keys: a `type` of "message_stop" followed by a second `type` of "x"
    // must not complete the answer, while the reverse order must.
    EXPECT_EQ(fast.event.completesAnswer, tree.completesAnswer) << payload;
    EXPECT_EQ(valueOfText(fast.event.usage), tree.usage) << payload;
    // Compares the two readings once more as a whole; the checks above are there to tell which
    // field is at fault.
    EXPECT_TRUE(sameReading(fast, tree)) << payload;
}

// No expected values are written down: the tree reading is the expectation. A new payload
// therefore needs only its string, and a deliberate change in how events are read has to be made
// in the reference too.
TEST(ReadProviderEvent, MatchesTheParsedTree) {
    const char* payloads[] = {
        // Kinds of payload.
        "",
        "[DONE]",
        "12",
        "\"text\"",
        "null",
        "[1,{\"type\":\"x\"}]",
        "{",
        "{\"a\":1}}",
        " {\"type\":\"x\"}\r",
        "{\"type\":\"\xff\"}",
        // OpenAI.
        R"({"type":"response.output_text.delta","delta":"Hola"})",
        R"({"type":"response.output_text.delta","delta":{"text":"x"}})",
        R"({"type":"response.output_text.delta"})",
        R"({"type":"response.completed","response":{"usage":{"a":1}}})",
        // Anthropic.
        R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"a"}})",
        R"({"type":"content_block_delta","delta":{"type":"input_json_delta","partial_json":"{"}})",
        R"({"type":"content_block_delta","delta":{"type":"text_delta","text":5}})",
        R"({"type":"content_block_delta","delta":{"type":"text_delta"},"candidates":[{"content":{"parts":[{"text":"g"}]}}]})",
        R"({"type":"content_block_delta","delta":"x","candidates":[{"content":{"parts":[{"text":"g"}]}}]})",
        R"({"type":"message_stop"})",
        R"({"type":"message_delta","usage":{"output_tokens":3,"nested":{"x":[1,{"y":null}]}}})",
        R"({"type":"error","error":{"type":"overloaded_error"}})",
        R"({"error":null})",
        // Gemini.
        R"({"candidates":[{"content":{"parts":[{"text":"a"},{"text":"b","thought":true},{"text":"c"}]},"finishReason":"STOP"}],"usageMetadata":{"t":1}})",
        R"({"candidates":[{"content":{"parts":[{"text":"a"}]}},{"content":{"parts":[{"text":"b"}]},"finishReason":"MAX_TOKENS"}]})",
        R"({"candidates":[{"content":{"parts":[{"text":"a"}]}},"x"]})",
        R"({"candidates":[{"content":{"parts":[{"text":"a"},7]}},{"content":{"parts":[{"text":"b"}]}}]})",
        R"({"candidates":[{"content":"x"},{"content":{"parts":{"text":"b"}}},{"finishReason":"STOP"}]})",
        R"({"candidates":[]})",
        R"({"candidates":{"0":{}}})",
        R"({"candidates":[{"content":{"parts":[{"text":"a","thought":"true"},{"thought":true},{"text":["x"]}]}}]})",
        R"({"usage":null,"usageMetadata":{"a":1}})",
        R"({"usageMetadata":[1,2,{"a":[]}]})",
        // Duplicate keys: the last one wins.
        R"({"type":"message_stop","type":"x"})",
        R"({"type":"x","type":"message_stop"})",
        R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"a"},"delta":{"type":"text_delta"}})",
        R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"a","text":"b","type":"other"}})",
        R"({"candidates":[{"content":{"parts":[{"text":"a"}]}}],"candidates":5})",
        R"({"candidates":[{"content":{"parts":[{"text":"a"}]},"content":{"parts":[{"text":"b"}]}}]})",
        R"({"candidates":[{"content":{"parts":[{"text":"a"}],"parts":[{"text":"b"}]},"content":"x"}]})",
        R"({"candidates":[{"content":{"parts":[{"text":"a","thought":true,"thought":false,"text":"c"}]}}]})",
        R"({"candidates":[{"finishReason":"STOP","finishReason":"OTHER"}]})",
        R"({"usage":{"a":1,"a":2},"usage":{"b":{"c":1,"c":[2]}}})",
        // Text forms the plain reading gives up on, read again in full.
        R"({"type":"response.output_text.delta","delta":"a\u00e9\ud83d\ude00\n\"\\\/\b\f\r\t"})",
        R"({"type":"response.output_text.delta","delta":"lone \udc00"})",
        R"({"type":"response.output_text.delta","delta":"high \ud800 alone"})",
        R"({"type":"response.output_text.delta","delta":"bad \x"})",
        "{\"type\":\"response.output_text.delta\",\"delta\":\"ca\xc3\xb1\xc3\xb3n \xf0\x9f\x98\x80\"}",
        "{\"type\":\"response.output_text.delta\",\"delta\":\"\xe0\x80\xaf \xed\xa0\x80\"}",
        "{\"type\":\"response.output_text.delta\",\"delta\":\"tab\there\"}",
        R"({"usage":{"i":-0,"j":123456789012345678,"k":1234567890123456789,"f":1.5,"e":1e3,"z":01}})",
        R"({"usage":{"n":18446744073709551616,"m":-9223372036854775809,"f":0.1,"g":1.00000000000000000001}})",
        R"({"type":"response.completed","response":{"usage":{"n":18446744073709551616}},"x":1e400})",
        R"({"usage":{"t":true,"f":false,"n":null,"s":"x","a":[],"o":{}}})",
        R"({"usage":{"t":tru}})",
        R"({"type":"message_stop",})",
        R"([1,])",
        "\xef\xbb\xbf{\"type\":\"message_stop\"}",
        " {\"type\" : \"message_stop\" } \r\n",
        // Keys of interest at other depths are not read as the top's.
        R"({"x":{"type":"message_stop","candidates":[{"finishReason":"STOP"}]},"y":[{"error":1}]})",
        R"({"candidates":[{"content":{"parts":[{"text":"a","candidates":[{"content":{"parts":[{"text":"z"}]}}]}]}}]})",
    };
    // Each entry becomes a std::string that ends at its first NUL, so a payload containing a NUL
    // byte would be cut short here. Such payloads belong in the test below.
    for (const char* payload : payloads) expectSameReading(payload);
}

// Bytes after the value make a payload not JSON, a NUL byte too.
TEST(ReadProviderEvent, RefusesBytesAfterTheValue) {
    using namespace std::literals;
    // The sv suffix takes the length from the literal, so the NUL stays in the payload: the first
    // one is 24 bytes, 23 of JSON and the NUL. Through a const char* it would shrink to the valid
    // 23 bytes and the test would lose its point.
    for (const std::string_view payload :
         {"{\"type\":\"message_stop\"}\0"sv, "{\"type\":\"message_stop\"}\0x"sv, "{\"type\":\"message_stop\"} x"sv}) {
        ProviderEventReader reader;
        // The kind is checked against a fixed value, not against the tree reading, so this rule
        // holds whatever the reference does.
        EXPECT_EQ(reader.read(payload).kind, PayloadKind::notJSON) << payload;
    }
}

}  // namespace
