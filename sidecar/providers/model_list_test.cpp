// Model list replies for API keys and ChatGPT accounts.

#include "providers/model_list.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct ListingCase {
    // Also the test's name suffix, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    Json listing;
    bool chatgpt;
    std::string provider;
    Json reply;
};
// Names the case in test output.
void PrintTo(const ListingCase& testCase, std::ostream* out) { *out << testCase.name; }

class ModelListReply : public ::testing::TestWithParam<ListingCase> {};

TEST_P(ModelListReply, ListsTheModels) {
    const ListingCase& c = GetParam();
    // The provider name must be one that providerNamed knows, as its result is dereferenced
    // unchecked. ChatGPT cases name "openai" only to fill the field: modelListReply does not use
    // the provider for them.
    EXPECT_EQ(modelListReply(c.listing, c.chatgpt, *providerNamed(c.provider)), c.reply);
}

// The two empty replies differ in shape: the one for an API key has no modelLabels member, while
// the one for ChatGPT has an empty object.
const Json kNoModels = Json{{"models", Json::array()}};
const Json kNoChatGPTModels = Json{{"models", Json::array()}, {"modelLabels", Json::object()}};

// Some expectations need their reason. "B" (0x42) sorts before "b" (0x62). In nfc_order, e with a
// combining accent composes to U+00E9 and so follows "f" (U+0066), while its raw bytes would put
// it before; the reply still holds the uncomposed identifier. One non-object in the array empties
// the whole list, not just its own place. In the ChatGPT order case "o3" is hidden, "x" has no
// visibility and one entry has no slug, so all three drop out; "a-model" and "n" have no text
// display name and are labelled with their slugs.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModelListReply,
    ::testing::Values(
        ListingCase{"sorted_ids", Json::parse(R"({"data":[{"id":"gpt-5"},{"id":"gpt-4o"},{"id":"b"},{"id":"B"}]})"),
                    false, "openai", Json{{"models", {"B", "b", "gpt-4o", "gpt-5"}}}},
        ListingCase{"duplicates_stay", Json::parse(R"({"data":[{"id":"x"},{"id":"a"},{"id":"x"}]})"), false,
                    "anthropic", Json{{"models", {"a", "x", "x"}}}},
        ListingCase{"name_when_no_id", Json::parse(R"({"data":[{"name":"n"},{"id":7,"name":"m"},{"id":null}]})"), false,
                    "openai", Json{{"models", {"n"}}}},
        ListingCase{"google_reads_models", Json::parse(R"({"models":[{"name":"models/gemini-2.5-pro"},
                    {"name":"models/gemini-2.0-flash"}],"data":[{"id":"x"}]})"),
                    false, "google", Json{{"models", {"models/gemini-2.0-flash", "models/gemini-2.5-pro"}}}},
        ListingCase{"openai_ignores_models_key", Json::parse(R"({"models":[{"id":"x"}]})"), false, "openai", kNoModels},
        ListingCase{"array_with_a_non_object", Json::parse(R"({"data":[{"id":"x"},"y"]})"), false, "openai", kNoModels},
        ListingCase{"data_not_an_array", Json::parse(R"({"data":{"id":"x"}})"), false, "openai", kNoModels},
        ListingCase{"nfc_order", Json{{"data", {{{"id", "f"}}, {{"id", "e\xCC\x81"}}, {{"id", "e"}}}}}, false, "openai",
                    Json{{"models", {"e", "f", "e\xCC\x81"}}}},
        ListingCase{"chatgpt_listed_in_server_order",
                    Json::parse(R"({"models":[{"slug":"gpt-5","display_name":"GPT-5","visibility":"list"},
                    {"slug":"o3","visibility":"hide"},{"slug":"a-model","visibility":"list"},
                    {"slug":"gpt-5","display_name":"Otro","visibility":"list"},
                    {"display_name":"sin slug","visibility":"list"},{"slug":"x"},
                    {"slug":"n","display_name":3,"visibility":"list"}]})"),
                    true, "openai",
                    Json{{"models", {"gpt-5", "a-model", "gpt-5", "n"}},
                         {"modelLabels", {{"gpt-5", "GPT-5"}, {"a-model", "a-model"}, {"n", "n"}}}}},
        ListingCase{"chatgpt_without_models", Json::parse(R"({"data":[{"id":"x"}]})"), true, "openai",
                    kNoChatGPTModels},
        ListingCase{"chatgpt_models_with_a_non_object",
                    Json::parse(R"({"models":[{"slug":"a","visibility":"list"},1]})"), true, "openai",
                    kNoChatGPTModels}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
