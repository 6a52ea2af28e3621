// Canonical JSON equality: key order never matters, array order and value
// types always do, and an absent value equals only another absent one.

#include "sync/json_comparison.h"

#include <gtest/gtest.h>

TEST(JSONComparison, ComparesCanonicalTexts) {
    const struct {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {R"({"a":1,"b":{"x":[1,2],"y":"z"}})", R"({"b":{"y":"z","x":[1,2]},"a":1})", true},
        {R"([1,2])", R"([2,1])", false},
        {R"({"a":1})", R"({"a":"1"})", false},
        {R"({"a":null})", R"({})", false},
        {R"({"a":"é"})", R"({"a":"\u00e9"})", true},
        {R"({"a":[{"k":1,"j":2}]})", R"({"a":[{"j":2,"k":1}]})", true},
        {R"({"a":1})", R"({"a":1,"b":2})", false},
    };
    for (const auto& c : cases) {
        Json a = Json::parse(c.a), b = Json::parse(c.b);
        EXPECT_EQ(jsonValuesEqual(&a, &b), c.equal) << c.a << " vs " << c.b;
        EXPECT_EQ(jsonValuesEqual(&b, &a), c.equal) << c.b << " vs " << c.a;
    }
}

TEST(JSONComparison, AbsentEqualsOnlyAbsent) {
    Json object = Json::object();
    EXPECT_TRUE(jsonValuesEqual(nullptr, nullptr));
    EXPECT_FALSE(jsonValuesEqual(&object, nullptr));
    EXPECT_FALSE(jsonValuesEqual(nullptr, &object));
}

TEST(JSONComparison, AValueThatCannotBeSerialisedEqualsNothing) {
    Json broken = {{"name", std::string("\xFF")}};
    EXPECT_FALSE(jsonValuesEqual(&broken, &broken));
}

// Numbers compare by value: two different numbers never compare equal, also
// when a double cannot tell them apart, while the ordinary rules hold (an
// integer and a double differ, 1E2 and 100.0 are one double).
TEST(JSONComparison, NumbersCompareByTheirValue) {
    const struct {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"123456789012345678901234", "123456789012345678901235", false},
        {"123456789012345678901234", "123456789012345678901234", true},
        {"123456789012345678901234", "1.23456789012345678901234e23", false},
        {"1.23456789012345678901234e23", "12345678901234567890.1234e4", true},
        {"0.1000000000000000000001", "0.1", false},
        {"0.1000000000000000000001", "0.10000000000000000000010", true},
        {"1e-400", "0.0", false},
        {"1e-400", "1E-400", true},
        {"1e-400", "10e-401", true},
        {"1e-999999999999999999999", "1e-999999999999999999998", false},
        {"1e-999999999999999999999", "0.1e-999999999999999999998", true},
        {"10e-1000000000000000000000", "1e-999999999999999999999", true},
        {"1e-999999999999999999999", "1e-400", false},
        {"-123456789012345678901234", "123456789012345678901234", false},
        {"18446744073709551616", "18446744073709551616", true},
        {"18446744073709551615", "18446744073709551615.0", false},
        {"9007199254740993.0", "9007199254740992.0", false},
        {"1", "1.0", false},
        {"1E2", "100.0", true},
        {"0.0", "-0.0", false},
        {"-1", "18446744073709551615", false},
        {"5", "5", true},
    };
    for (const auto& c : cases) {
        const Json a = parseJson(std::string("[") + c.a + "]").value();
        const Json b = parseJson(std::string("[") + c.b + "]").value();
        EXPECT_EQ(jsonValuesEqual(&a, &b), c.equal) << c.a << " vs " << c.b;
        EXPECT_EQ(jsonValuesEqual(&b, &a), c.equal) << c.b << " vs " << c.a;
        EXPECT_EQ(canonicalJsonText(a) == canonicalJsonText(b), c.equal) << c.a << " vs " << c.b;
    }
}

// What the sidecar stores or sends keeps the value it was given: a number a
// double would change is written back as it came.
TEST(JSONComparison, NumbersAreWrittenBackWithTheirValue) {
    const struct {
        const char* given;
        const char* written;
    } cases[] = {
        {"123456789012345678901234", "123456789012345678901234"},
        {"-99999999999999999999999999", "-99999999999999999999999999"},
        {"100000000000000000000", "100000000000000000000"},
        {"0.1000000000000000000001", "0.1000000000000000000001"},
        {"1e-400", "1e-400"},
        {"18446744073709551615", "18446744073709551615"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"0.1", "0.1"},
        {"1E2", "100.0"},
        {"-0.0", "-0.0"},
    };
    for (const auto& c : cases) {
        const std::string text = std::string(R"({"n":[)") + c.given + "]}";
        EXPECT_EQ(serializeJson(parseJson(text).value()), std::string(R"({"n":[)") + c.written + "]}") << c.given;
    }
}

// Deep input: parsing stops at the nesting limit, and the comparison and the
// writers walk any tree built in code without recursion.
TEST(JSONComparison, DeepValuesNeitherParseBeyondTheLimitNorEndTheProcess) {
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(parseJson(nested(kMaxJsonDepth)));
    EXPECT_FALSE(parseJson(nested(kMaxJsonDepth + 1)));
    EXPECT_FALSE(parseJson(nested(100'000)));

    Json a = Json::array(), b = Json::array();
    for (int i = 0; i < 100'000; ++i) {
        a = Json::array({std::move(a)});
        b = Json::array({std::move(b)});
    }
    EXPECT_TRUE(jsonValuesEqual(&a, &b));
    EXPECT_EQ(serializeJson(a), nested(100'001));
    EXPECT_EQ(canonicalJsonText(b), nested(100'001));
    b.get_ref<Json::array_t&>().push_back(1);
    EXPECT_FALSE(jsonValuesEqual(&a, &b));
}
