/*
 * Checks the provider table in both directions: names in supportedProviders order through
 * providerTraits, then each name back to its provider through providerNamed.
 */
#include "providers/provider_table.h"

#include <gtest/gtest.h>

TEST(ProviderTable, NamesTheSupportedProvidersInOrder) {
    std::vector<std::string_view> names;
    for (const Provider provider : supportedProviders) names.push_back(providerTraits(provider).name);
    EXPECT_EQ(names, (std::vector<std::string_view>{"openai", "anthropic", "google"}));
}

TEST(ProviderTable, KnowsNoOtherName) {
    for (const Provider provider : supportedProviders)
        EXPECT_EQ(providerNamed(providerTraits(provider).name), provider);
    // Matching is exact: another case or a trailing space gives nullopt.
    for (const char* name : {"", "OpenAI", "gemini", "openai ", "nope"})
        EXPECT_EQ(providerNamed(name), std::nullopt) << name;
}
