/*
 * Keeps one constant row of paths, headers and answer format per provider; the enumerator's value
 * is the row's index, and the lookup by name goes through that same index.
 */
#include "providers/provider_table.h"

namespace {

// The rows must follow the values of the Provider enumerators: swapping two would send one
// provider's requests with the other's paths and key header.
constexpr std::array<ProviderTraits, 3> kProviders{{
    {
        .name = "openai",
        .keychainItem = "openai",
        .baseURL = &Settings::openaiBaseURL,
        .listingPath = "/v1/models",
        .listingModels = "data",
        .completionPath = "/v1/responses",
        .keyHeader = "Authorization",
        .keyPrefix = "Bearer ",
        .fixedHeaderName = "",
        .fixedHeaderValue = "",
        .streamsByBody = true,
        .format = AnswerFormat::responses,
    },
    {
        .name = "anthropic",
        .keychainItem = "anthropic",
        .baseURL = &Settings::anthropicBaseURL,
        .listingPath = "/v1/models",
        .listingModels = "data",
        .completionPath = "/v1/messages",
        .keyHeader = "x-api-key",
        .keyPrefix = "",
        .fixedHeaderName = "anthropic-version",
        .fixedHeaderValue = "2023-06-01",
        .streamsByBody = true,
        .format = AnswerFormat::messages,
    },
    {
        .name = "google",
        .keychainItem = "google",
        .baseURL = &Settings::geminiBaseURL,
        .listingPath = "/v1beta/models?pageSize=1000",
        .listingModels = "models",
        .completionPath = "/v1beta/models/",
        .keyHeader = "x-goog-api-key",
        .keyPrefix = "",
        .fixedHeaderName = "",
        .fixedHeaderValue = "",
        .streamsByBody = false,
        .format = AnswerFormat::generateContent,
    },
}};

}  // namespace

// The index is not checked, so the value must be below 3.
const ProviderTraits& providerTraits(Provider provider) { return kProviders[static_cast<std::size_t>(provider)]; }

// The match is exact, case included: "google" is found, "Google" gives nullopt.
std::optional<Provider> providerNamed(std::string_view name) {
    for (const Provider provider : supportedProviders)
        if (providerTraits(provider).name == name) return provider;
    return std::nullopt;
}
