#pragma once

// What each model provider is: its name in requests, its keychain item, its
// address setting, paths and headers, the shape of its answers and of its
// model listing. The one place that tells the providers apart by name; the
// rest of the sidecar passes a Provider and reads this table.

#include "host/settings.h"
#include "platform/url_session.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

enum class Provider { openai, anthropic, google };

// The shape of a provider's answer to a question, unstreamed or rebuilt from
// its stream.
enum class AnswerFormat {
    responses,        // OpenAI Responses: `output` items with `content` parts; streamed as Responses events
    messages,         // Anthropic Messages: `content` blocks; streamed as text events
    generateContent,  // Gemini: `candidates` with `content.parts`; streamed as text events
};

struct ProviderTraits {
    std::string_view name;             // the request's "provider"
    std::string_view keychainItem;     // the item of its API key
    std::string Settings::*baseURL;    // the setting of its API base
    std::string_view listingPath;      // the model listing
    std::string_view listingModels;    // the listing's member that holds the models
    std::string_view completionPath;   // a question (Gemini: the model and method follow)
    std::string_view keyHeader;        // the header of the credential
    std::string_view keyPrefix;        // what precedes the credential in it
    std::string_view fixedHeaderName;  // a header sent with every request, when not empty
    std::string_view fixedHeaderValue;
    bool streamsByBody;  // asks for a stream with "stream": true (else by its address)
    AnswerFormat format;
};

// The supported providers, in this order: "openai", "anthropic", "google".
inline constexpr std::array<Provider, 3> supportedProviders{Provider::openai, Provider::anthropic, Provider::google};

const ProviderTraits& providerTraits(Provider provider);

// The provider of a request's "provider" text; none for any other text.
std::optional<Provider> providerNamed(std::string_view name);
