// What a provider call checks before anything is sent, and the address and
// body it asks for. The exchange itself is tested through the sidecar binary
// against a fake provider (tests/provider_*).

#include "providers/provider_call.h"

#include "host/host_error.h"
#include "host_error_sentence.h"

#include <gtest/gtest.h>

#include <ostream>

#include <functional>

namespace {

// The same sentence answers a bad model and a bad prompt, so a case expecting it has to keep the
// other value valid, or it would not show which check refused.
const std::string kInvalid = "Modelo o mensaje no válido.";
const std::string kInvalidGemini = "Identificador de modelo Gemini no válido.";

// The count constructor of std::string repeats a single byte only, while one emoji takes four,
// hence the loop.
std::string repeated(const std::string& unit, std::size_t count) {
    std::string text;
    text.reserve(unit.size() * count);
    for (std::size_t i = 0; i < count; ++i) text += unit;
    return text;
}

// A case with model and prompt is validated as a completion; std::nullopt for the prompt turns it
// into a listing, where even "gpt 5" passes.
struct ValidationCase {
    // Also becomes the suffix of the test's name, so it must be unique in the list and hold only
    // letters, digits and underscores.
    const char* name;
    std::string provider;
    std::optional<std::string> model;
    std::optional<std::string> prompt;
    std::string failure;
};
// Names the case in test output.
void PrintTo(const ValidationCase& testCase, std::ostream* out) { *out << testCase.name; }

class ProviderRequestValidation : public ::testing::TestWithParam<ValidationCase> {};

TEST_P(ProviderRequestValidation, RefusesWithItsSentence) {
    const ValidationCase& c = GetParam();
    // The key is acceptable and both flags are off, so a refusal can come only from the case's
    // provider, model or prompt. The provider name must be one providerNamed knows, as its result
    // is dereferenced unchecked.
    EXPECT_EQ(hostErrorSentence(
                  [&] { providerRequest(*providerNamed(c.provider), "key-123456", c.model, c.prompt, false, false); }),
              c.failure);
}

// One code point in four UTF-8 bytes and two UTF-16 units: 500,000 of them make 2,000,000 bytes,
// so the case passes only if the prompt limit counts characters.
const std::string kEmoji = "\xF0\x9F\x98\x80";

// The limits are tested from both sides: 150 and 151 for the model, 500,000 and 500,001 for the
// prompt. For Gemini one leading "models/" is accepted, but a further slash or a colon is refused.
// "a b/c" breaks both the general pattern and the Gemini rule, and its expected sentence fixes
// that the general check runs first.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProviderRequestValidation,
    ::testing::Values(ValidationCase{"model_of_150", "openai", std::string(150, 'a'), "hola", ""},
                      ValidationCase{"model_of_151", "openai", std::string(151, 'a'), "hola", kInvalid},
                      ValidationCase{"every_allowed_character", "anthropic", "Az09._:/-", "hola", ""},
                      ValidationCase{"empty_model", "openai", "", "hola", kInvalid},
                      ValidationCase{"model_with_space", "openai", "gpt 5", "hola", kInvalid},
                      ValidationCase{"model_ending_in_line_break", "openai", "gpt-5\n", "hola", kInvalid},
                      ValidationCase{"model_with_two_dots", "openai", "gpt..5", "hola", kInvalid},
                      ValidationCase{"model_with_non_ascii_letter", "openai", "gpt-\xC3\xA9", "hola", kInvalid},
                      ValidationCase{"empty_prompt", "openai", "gpt-5", "", kInvalid},
                      ValidationCase{"prompt_of_500000_emoji", "openai", "gpt-5", repeated(kEmoji, 500'000), ""},
                      ValidationCase{"prompt_of_500001_characters", "openai", "gpt-5", std::string(500'001, 'a'),
                                     kInvalid},
                      ValidationCase{"invalid_model_without_prompt_lists", "openai", "gpt 5", std::nullopt, ""},
                      ValidationCase{"gemini_prefixed_model", "google", "models/gemini-2.5-pro", "hola", ""},
                      ValidationCase{"gemini_slash_after_prefix", "google", "models/a/b", "hola", kInvalidGemini},
                      ValidationCase{"gemini_slash_without_prefix", "google", "tuned/a", "hola", kInvalidGemini},
                      ValidationCase{"gemini_colon", "google", "gemini:pro", "hola", kInvalidGemini},
                      ValidationCase{"gemini_invalid_pattern_first", "google", "a b/c", "hola", kInvalid}),
    [](const auto& info) { return std::string(info.param.name); });

std::string pathOf(const sidecar_platform::URLRequest& request) {
    const std::size_t scheme = request.url.find("://");
    return request.url.substr(request.url.find('/', scheme + 3));
}

TEST(ProviderRequest, GeminiNamesTheModelInTheAddress) {
    auto plain = providerRequest(Provider::google, "key-123456", "gemini-2.5-pro", "hola", false, false);
    auto prefixed = providerRequest(Provider::google, "key-123456", "models/gemini-2.5-pro", "hola", false, false);
    auto streamed = providerRequest(Provider::google, "key-123456", "gemini-2.5-pro", "hola", false, true);
    EXPECT_EQ(pathOf(plain), "/v1beta/models/gemini-2.5-pro:generateContent");
    // A given "models/" prefix must not be doubled in the address.
    EXPECT_EQ(pathOf(prefixed), pathOf(plain));
    EXPECT_EQ(pathOf(streamed), "/v1beta/models/gemini-2.5-pro:streamGenerateContent?alt=sse");
    // Gemini is asked to stream by the address alone.
    EXPECT_FALSE(Json::parse(streamed.httpBody).contains("stream"));
}

TEST(ProviderRequest, StreamingAsksOpenAIAndAnthropicForAStream) {
    for (const Provider provider : {Provider::openai, Provider::anthropic}) {
        EXPECT_EQ(Json::parse(providerRequest(provider, "key-123456", "m", "hola", false, true).httpBody)["stream"],
                  true);
        // The key has to be absent, not merely false.
        EXPECT_FALSE(Json::parse(providerRequest(provider, "key-123456", "m", "hola", false, false).httpBody)
                         .contains("stream"));
    }
}

TEST(ProviderRequest, ListingIsAPlainGet) {
    const struct {
        std::string provider, path;
    } cases[] = {{"openai", "/v1/models"}, {"anthropic", "/v1/models"}, {"google", "/v1beta/models?pageSize=1000"}};
    for (const auto& c : cases) {
        // The invalid model and the streaming flag are passed on purpose: a listing must ignore
        // both.
        auto request = providerRequest(*providerNamed(c.provider), "key-123456", "gpt 5", std::nullopt, false, true);
        EXPECT_EQ(pathOf(request), c.path);
        EXPECT_EQ(request.httpMethod, "GET");
        EXPECT_TRUE(request.httpBody.empty());
        EXPECT_FALSE(request.headers.empty());
        for (const auto& [name, value] : request.headers) EXPECT_NE(name, "Content-Type");
    }
}

TEST(ProviderRequest, RefusesACredentialThatWouldBreakItsHeader) {
    // The explicit length 6 keeps the NUL and the "x" after it; built from the literal alone, the
    // string would stop at "sk-1", a key with nothing to refuse.
    for (const std::string& key :
         {std::string("sk-1\r\nX-Injected: 1"), std::string("sk-1\nx"), std::string("sk-1\0x", 6)}) {
        // With neither model nor prompt this is a listing, so the credential is checked there too.
        EXPECT_EQ(hostErrorSentence(
                      [&] { providerRequest(Provider::openai, key, std::nullopt, std::nullopt, false, false); }),
                  "La clave no es válida o ha caducado.");
        // The same keys with chatgpt set must give the session sentence in place of the API key
        // one.
        EXPECT_EQ(
            hostErrorSentence([&] { providerRequest(Provider::openai, key, std::nullopt, std::nullopt, true, false); }),
            "La sesión de ChatGPT ha caducado o ha sido revocada. Vuelve a continuar con ChatGPT.");
    }
}

}  // namespace
