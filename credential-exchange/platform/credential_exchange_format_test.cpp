/*
 * Feeds literal documents to decodeExportedCredentialData and checks both outcomes: one document
 * that is accepted and inspected level by level, and a list of documents that are refused, run as
 * parameters of a single test.
 */
#include "platform/credential_exchange_format.h"

#include <gtest/gtest.h>

namespace exchange_platform {
namespace {

// The document mixes members the decoder ignores, such as "version" and "androidApps", with both
// ways for an optional member to be absent: null and left out.
TEST(CredentialExchangeFormatTest, ReadsAccountsItemsCredentialsAndScope) {
    std::optional<ExportedCredentialData> data = decodeExportedCredentialData(R"({
      "version": {"major": 1, "minor": 0}, "exporterRpId": "gestor.example", "timestamp": 1,
      "accounts": [
        {"id": "QQ", "items": [
          {"id": "SQ", "scope": {"urls": ["https://a.example/", "nada"], "androidApps": []},
           "credentials": [
             {"type": "basic-auth", "username": {"fieldType": "string", "value": "ana"},
              "password": {"fieldType": "concealed-string", "value": "clave"}},
             {"type": "basic-auth", "username": null},
             {"type": "passkey", "rpId": "a.example"}]},
          {"id": "Sg", "scope": null, "credentials": []}]},
        {"id": "Qg", "items": []}]})");
    // ASSERT rather than EXPECT, because the lines below dereference the result and index into it.
    ASSERT_TRUE(data);
    ASSERT_EQ(data->accounts.size(), 2u);
    EXPECT_TRUE(data->accounts[1].items.empty());
    const auto& items = data->accounts[0].items;
    ASSERT_EQ(items.size(), 2u);
    ASSERT_TRUE(items[0].scope);
    // "nada" is no URL, yet it is kept: the decoder asks only for text, and rowURL judges
    // addresses later.
    EXPECT_EQ(items[0].scope->urls, (std::vector<std::string>{"https://a.example/", "nada"}));
    EXPECT_FALSE(items[1].scope);

    ASSERT_EQ(items[0].credentials.size(), 3u);
    const auto& full = std::get<BasicAuthentication>(items[0].credentials[0]);
    EXPECT_EQ(full.userName->value, "ana");
    EXPECT_EQ(full.password->value, "clave");
    // Here "username" is null and "password" is missing; both must come out as empty optionals.
    const auto& empty = std::get<BasicAuthentication>(items[0].credentials[1]);
    EXPECT_FALSE(empty.userName);
    EXPECT_FALSE(empty.password);
    EXPECT_EQ(std::get<OtherCredential>(items[0].credentials[2]).type, "passkey");
}

class CredentialExchangeFormatRefusalTest : public testing::TestWithParam<const char*> {};

TEST_P(CredentialExchangeFormatRefusalTest, IsNotAnExport) {
    EXPECT_FALSE(decodeExportedCredentialData(GetParam())) << GetParam();
}

// The cases go from text that is not JSON, through wrong roots, to faults at deeper levels.
// Several put the fault beside valid data, such as the number 1 after a good address, to show that
// nothing is partly accepted. The last has its fault in a member the decoder never reads: byte C3
// opens a two-byte UTF-8 sequence that 28 cannot continue, so parsing itself fails. It is an
// ordinary literal because a raw one would not interpret the \x escapes.
INSTANTIATE_TEST_SUITE_P(
    Documents, CredentialExchangeFormatRefusalTest,
    testing::Values(
        "", "no es JSON", "[]", R"("accounts")", "{}", R"({"accounts": {}})",
        R"({"accounts": [1]})", R"({"accounts": [{}]})", R"({"accounts": [{"items": [[]]}]})",
        R"({"accounts": [{"items": [{}]}]})",
        R"({"accounts": [{"items": [{"credentials": [{}]}]}]})",
        R"({"accounts": [{"items": [{"credentials": [{"type": 7}]}]}]})",
        R"({"accounts": [{"items": [{"credentials": [{"type": "basic-auth", "password": "x"}]}]}]})",
        R"({"accounts": [{"items": [{"credentials": [{"type": "basic-auth", "password": {}}]}]}]})",
        R"({"accounts": [{"items": [{"credentials": [{"type": "basic-auth", "username": {"value": 1}}]}]}]})",
        R"({"accounts": [{"items": [{"credentials": [], "scope": []}]}]})",
        R"({"accounts": [{"items": [{"credentials": [], "scope": {}}]}]})",
        R"({"accounts": [{"items": [{"credentials": [], "scope": {"urls": ["https://a/", 1]}}]}]})",
        "{\"accounts\": [], \"x\": \"\xC3\x28\"}"));

}  // namespace
}  // namespace exchange_platform
