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
