#include "host/json_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace std::string_literals;

// A JSON text is read to its end: a NUL byte after the value, or inside it,
// makes the text not JSON, like any other byte there but white space.
TEST(JsonValues, ANulByteAnywhereMakesTheTextNotJSON) {
    const std::string cases[] = {
        "{\"action\":\"status\"}\0garbage"s,
        "{\"models\":[]}\0<html>"s,
        "{\"a\":1}\0"s,
        "[1]\0]"s,
        "{\"a\":\0\"b\"}"s,
        "\0{}"s,
        "{\"a\":\"b\0c\"}"s,
        "{\"a\":1} x"s,
    };
    for (const std::string& text : cases) EXPECT_FALSE(parseJson(text)) << testing::PrintToString(text);
    EXPECT_TRUE(parseJson("{\"a\":1} \r\n\t"));
}

// A number beyond the range of a double is kept as its text, in its place,
// as a number a double would change is.
TEST(JsonValues, NumbersBeyondTheRangeOfADoubleAreKeptAsText) {
    const std::string integer309(309, '9');
    const struct {
        std::string given;
        std::string written;
    } cases[] = {
        {R"({"n":1e400})", R"({"n":1e400})"},
        {R"({"n":-1e400})", R"({"n":-1e400})"},
        {R"({"n":2e308,"m":1.5})", R"({"m":1.5,"n":2e308})"},
        {R"({"n":)" + integer309 + "}", R"({"n":)" + integer309 + "}"},
        {R"([1,"1e400",1e400,{"k":[3e999,-0.5,1e-400,7]},1E400,18446744073709551616])",
         R"([1,"1e400",1e400,{"k":[3e999,-0.5,1e-400,7]},1E400,18446744073709551616])"},
        {R"({"a\"1e400":1e400})", R"({"a\"1e400":1e400})"},
    };
    for (const auto& c : cases) {
        std::optional<Json> value = parseJson(c.given);
        ASSERT_TRUE(value) << c.given;
        EXPECT_EQ(serializeJson(*value), c.written) << c.given;
    }
    const Json value = parseJson(R"({"n":1e400,"m":-1e400})").value();
    EXPECT_EQ(numberText(value["n"]), "1e400");
    EXPECT_EQ(numberValue(value, "n"), HUGE_VAL);
    EXPECT_EQ(numberValue(value, "m"), -HUGE_VAL);
}

// Keeping such numbers never turns a text that is not JSON into one.
TEST(JsonValues, TextsWithNumbersBeyondADoubleStayRefusedWhenBroken) {
    const char* cases[] = {
        "[1e400,]", "[1e400 1]", "{1e400:1}", "[1e400true]", "[1e400-1]", "[01e400]", "1e400", "[1e400\"]", "[\"1e400]",
    };
    for (const char* text : cases) EXPECT_FALSE(parseJson(text)) << text;
}

// A list of strings counts only when every element is a string.
TEST(JsonValues, StringListsCountOnlyWhenEveryElementIsAString) {
    const struct {
        const char* record;
        std::vector<std::string> list;
    } cases[] = {
        {R"({"k":["a","b"]})", {"a", "b"}}, {R"({"k":[]})", {}}, {R"({"k":["a",1]})", {}}, {R"({"k":"a"})", {}},
        {R"({"other":["a"]})", {}},         {R"(["a"])", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(stringListValue(Json::parse(c.record), "k"), c.list) << c.record;
}
