// The JSON walk takes what parseJson takes (and a scalar at the top), hands on strings decoded and the
// captured values as their text, and gives up on the rest.

#include "host/json_walker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Writes down what it is told, taking every value as visit says.
struct Recorder {
    explicit Recorder(JsonVisit visit = JsonVisit::report) : visit(visit) {}

    JsonVisit visit;
    std::vector<std::string> seen;

    void start_object() { seen.push_back("{"); }
    // The answer applies to the member's value. With skip or capture, just the top container's own
    // events are recorded, since the walk reports the top value whatever visit says.
    JsonVisit key(std::string_view name) {
        seen.push_back("key " + std::string(name));
        return visit;
    }
    void end_object() { seen.push_back("}"); }
    JsonVisit start_array() {
        seen.push_back("[");
        return visit;
    }
    void end_array() { seen.push_back("]"); }
    // The value is copied at once, so it doesn't matter whether the view is lent and about to be
    // overwritten.
    void string(std::string_view value, bool) { seen.push_back("string " + std::string(value)); }
    void boolean(bool value) { seen.push_back(value ? "true" : "false"); }
    void null() { seen.push_back("null"); }
    void number(std::string_view text) { seen.push_back("number " + std::string(text)); }
    bool captured(std::string_view text) {
        seen.push_back("captured " + std::string(text));
        // Returning false would end the walk, and the comparison with parseJson would then test
        // the handler instead.
        return true;
    }
};

// Lone scalars and numbers with an exponent are left out of the list, because there the two
// readers differ by design; the tests below cover them.
TEST(JsonWalker, TakesOnlyWhatParseJsonTakes) {
    using namespace std::literals;
    const std::string_view texts[] = {
        "{}",
        "[]",
        " {\"a\" : [1, -0, 2.50, true, false, null, \"x\"]}\r\n",
        "{\"a\":{\"b\":[{}]}}",
        "{\"a\":18446744073709551616}",
        "{\"s\":\"a\\u00e9\\ud83d\\ude00\\n\\\"\\\\\\/\\b\\f\\r\\t\"}",
        "{\"s\":\"ca\xc3\xb1\xc3\xb3n \xf0\x9f\x98\x80\"}",
        // Refused by both.
        "",
        "{",
        "{\"a\":1}}",
        "{\"a\":1,}",
        "[1,]",
        "{\"a\":01}",
        "{\"a\":1.}",
        "{\"a\":tru}",
        "{\"a\":nullx}",
        "{\"s\":\"lone \\udc00\"}",
        "{\"s\":\"high \\ud800 alone\"}",
        "{\"s\":\"bad \\x\"}",
        "{\"s\":\"tab\there\"}",
        "{\"s\":\"\xe0\x80\xaf\"}",
        "{\"s\":\"\xed\xa0\x80\"}",
        "{\"s\":\"\xff\"}",
        "{\"a\":1} x",
        "{\"a\":1}\0"sv,
        "{\"a\":1}\0x"sv,
        std::string_view("[\0]", 3),
    };
    // Report decodes strings through readString, while skip and capture go through skipValue and
    // skipString, so each text exercises both paths.
    for (const JsonVisit visit : {JsonVisit::report, JsonVisit::skip, JsonVisit::capture}) {
        for (const std::string_view text : texts) {
            Recorder recorder(visit);
            JsonWalker walker;
            // A text holding a NUL is expected to be refused without asking parseJson.
            const bool parsed = text.find('\0') == std::string_view::npos && parseJson(text).has_value();
            EXPECT_EQ(walker.walk(text, recorder), parsed) << text;
        }
    }
}

TEST(JsonWalker, ReportsAScalarAtTheTop) {
    Recorder recorder;
    ASSERT_TRUE(JsonWalker().walk(" 12 ", recorder));
    // The number's text excludes the spaces around it.
    EXPECT_EQ(recorder.seen, std::vector<std::string>{"number 12"});
}

TEST(JsonWalker, GivesUpOnNumbersItLeavesToParseJson) {
    // 301 integer digits is one more than skipNumber takes.
    for (const std::string& text :
         {std::string("[1e3]"), std::string("[1E-3]"), std::string("[0.5e1]"), "[" + std::string(301, '1') + "]"}) {
        Recorder recorder(JsonVisit::skip);
        EXPECT_FALSE(JsonWalker().walk(text, recorder)) << text;
    }
    // Exactly 300 integer digits pass, and the digits of the fraction don't count towards the
    // limit.
    Recorder recorder(JsonVisit::skip);
    EXPECT_TRUE(JsonWalker().walk("[" + std::string(300, '1') + ".5]", recorder));
}

TEST(JsonWalker, ReportsDecodedStringsAndCapturedText) {
    Recorder reported;
    ASSERT_TRUE(JsonWalker().walk(R"({"a":"x\ny","b":[1,{"c":null}]})", reported));
    EXPECT_EQ(reported.seen, (std::vector<std::string>{"{", "key a", "string x\ny", "key b", "[", "number 1", "{",
                                                       "key c", "null", "}", "]", "}"}));
    Recorder captured(JsonVisit::capture);
    ASSERT_TRUE(JsonWalker().walk(R"({"a": [1, {"c":"\u00e9"}] ,"b":2})", captured));
    EXPECT_EQ(captured.seen,
              (std::vector<std::string>{"{", "key a", R"(captured [1, {"c":"\u00e9"}])", "key b", "captured 2", "}"}));
}

TEST(JsonWalker, RefusesNestingDeeperThanParseJson) {
    for (const JsonVisit visit : {JsonVisit::report, JsonVisit::skip}) {
        // The innermost array is empty and still counts as a level.
        const std::string deepest = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
        const std::string deeper = "[" + deepest + "]";
        // Reporting counts the depth in open_ alone; skipping holds the top array in open_ and the
        // rest in skipped_, so the limit must hold for their sum.
        Recorder a(visit), b(visit);
        EXPECT_TRUE(JsonWalker().walk(deepest, a));
        EXPECT_FALSE(JsonWalker().walk(deeper, b));
    }
}

}  // namespace
