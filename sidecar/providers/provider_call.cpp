/*
 * Builds the HTTP request for a provider question or model listing, sends it and returns the
 * answer as one JSON object. callProvider gets the request from providerRequest, which checks the
 * input before anything is sent, and then takes one of two paths: a streamed question goes through
 * a DeltaEventWriter and a rebuilder while it arrives, and everything else is fetched whole. Both
 * paths check the status before they read the body. Failures detected here are thrown as HostError
 * with a sentence for the user.
 */
#include "providers/provider_call.h"

#include "host/fetch.h"
#include "host/host_error.h"
#include "host/settings.h"
#include "host/streaming_fetch.h"
#include "host/unicode_text.h"
#include "platform/url.h"
#include "providers/delta_events.h"
#include "providers/provider_stream.h"

namespace {

// The wait handed to the fetch is 5 seconds longer than the timeout set in the request itself.
constexpr double kProviderWait = 95.0;
constexpr double kProviderRequestTimeout = 90.0;
constexpr std::size_t kMaxModelLength = 150;
constexpr std::size_t kMaxPromptCharacters = 500'000;
constexpr int kMaxOutputTokens = 8192;

bool isModelCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == ':' || c == '/' || c == '-';
}

// 1 to 150 characters of [A-Za-z0-9._:/-], never "..".
bool isValidModel(const std::string& model) {
    // Each accepted character is one byte, so size() is the character count for any name that
    // passes the loop.
    if (model.empty() || model.size() > kMaxModelLength) return false;
    for (char c : model)
        if (!isModelCharacter(c)) return false;
    return model.find("..") == std::string::npos;
}

// Counting stops at one past the limit, which is enough to decide: 500,000 characters pass and
// 500,001 do not, however long the prompt is.
bool isValidPrompt(const std::string& prompt) {
    return !prompt.empty() && characterCountUpTo(prompt, kMaxPromptCharacters + 1) <= kMaxPromptCharacters;
}

// The model's name in a Gemini address: one leading "models/" removed; what
// is left must be a single path segment without ":".
std::string geminiModelName(const std::string& model) {
    // "models/gemini-2.5-pro" becomes "gemini-2.5-pro", while "models/a/b" is refused.
    // isValidModel lets "/" and ":" through, but in this address a slash would start another path
    // segment and a colon would run into the method name that follows the model.
    constexpr std::string_view kPrefix = "models/";
    std::string name = model.starts_with(kPrefix) ? model.substr(kPrefix.size()) : model;
    if (name.find_first_of("/:") != std::string::npos) throw HostError("Identificador de modelo Gemini no válido.");
    return name;
}

Json userMessage(const std::string& prompt) { return Json{{"role", "user"}, {"content", prompt}}; }

Json completionBody(Provider provider, const std::string& model, const std::string& prompt, bool chatgpt) {
    switch (providerTraits(provider).format) {
    case AnswerFormat::responses:
        // The ChatGPT form gives the input as a list of messages, sends no output limit and asks
        // for a stream whether or not the caller streams; callProvider relies on that when it
        // rebuilds the answer.
        if (chatgpt)
            return Json{
                {"model", model}, {"input", Json::array({userMessage(prompt)})}, {"store", false}, {"stream", true}};
        return Json{{"model", model}, {"input", prompt}, {"store", false}, {"max_output_tokens", kMaxOutputTokens}};
    case AnswerFormat::messages:
        return Json{
            {"model", model}, {"max_tokens", kMaxOutputTokens}, {"messages", Json::array({userMessage(prompt)})}};
    case AnswerFormat::generateContent:
        // Leaves the switch for the return below, so that every path through the function returns
        // a body.
        break;
    }
    return Json{{"contents", Json::array({Json{{"parts", Json::array({Json{{"text", prompt}}})}}})},
                {"generationConfig", Json{{"maxOutputTokens", kMaxOutputTokens}}}};
}

std::string completionPath(const ProviderTraits& traits, const std::string& model, bool streaming) {
    std::string path(traits.completionPath);
    // The other formats name the model in the body; only generateContent puts it in the address,
    // where the method name also selects streaming and alt=sse asks for server-sent events.
    if (traits.format != AnswerFormat::generateContent) return path;
    return path + geminiModelName(model) + (streaming ? ":streamGenerateContent?alt=sse" : ":generateContent");
}

sidecar_platform::HTTPHeaders credentialHeaders(const ProviderTraits& traits, const std::string& key) {
    sidecar_platform::HTTPHeaders headers{{std::string(traits.keyHeader), std::string(traits.keyPrefix) + key}};
    // An empty name in the provider table means that the provider needs no header beyond the
    // credential.
    if (!traits.fixedHeaderName.empty())
        headers.emplace_back(std::string(traits.fixedHeaderName), std::string(traits.fixedHeaderValue));
    return headers;
}

// Used both for status 401 and for a key refused before sending, so the user reads the same
// sentence in either case.
std::string invalidCredentialSentence(bool chatgpt) {
    return chatgpt ? "La sesión de ChatGPT ha caducado o ha sido revocada. Vuelve a continuar con ChatGPT."
                   : "La clave no es válida o ha caducado.";
}

// The sentence of a status outside 200..299.
std::string statusSentence(long status, bool chatgpt) {
    switch (status) {
    case 401:
        return invalidCredentialSentence(chatgpt);
    case 403:
        return "La cuenta no tiene permiso para esta operación o modelo.";
    case 404:
        return "El modelo o recurso no está disponible para esta cuenta.";
    case 429:
        return chatgpt
                   ? "Has alcanzado un límite de ChatGPT. Revisa el uso y los permisos en Configuración de ChatGPT."
                   : "Has alcanzado una cuota o límite del proveedor. Revisa el saldo y los límites en su plataforma.";
    default:
        return "El proveedor ha devuelto un error (HTTP " + std::to_string(status) +
               "). No se ha guardado una clave nueva.";
    }
}

void checkStatus(long status, bool chatgpt) {
    if (status < 200 || status > 299) throw HostError(statusSentence(status, chatgpt));
}

}  // namespace

sidecar_platform::URLRequest providerRequest(Provider provider, const std::string& key,
                                             const std::optional<std::string>& model,
                                             const std::optional<std::string>& prompt, bool chatgpt, bool streaming) {
    // It takes both to make a question. With either one missing the request is a listing, and the
    // one that was given is neither checked nor used.
    const bool completion = model && prompt;
    if (completion && !(isValidModel(*model) && isValidPrompt(*prompt))) throw HostError("Modelo o mensaje no válido.");
    // A line break or NUL in a credential would end its header early and let
    // the rest pass for headers of its own.
    if (key.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        throw HostError(invalidCredentialSentence(chatgpt));

    const ProviderTraits& traits = providerTraits(provider);
    sidecar_platform::URLRequest request;
    request.url = settings().*traits.baseURL +
                  (completion ? completionPath(traits, *model, streaming) : std::string(traits.listingPath));
    // The base address comes from the settings, so the joined address is parsed here to refuse an
    // unusable one before the fetch.
    if (!sidecar_platform::URL::parse(request.url)) throw HostError("Dirección no válida.");
    request.timeoutInterval = kProviderRequestTimeout;
    request.headers = credentialHeaders(traits, key);
    // A listing ends here, with no body, method or content type set.
    if (!completion) return request;

    // For ChatGPT the body already has stream set to true, and setting it again below changes
    // nothing.
    Json body = completionBody(provider, *model, *prompt, chatgpt);
    // Gemini asks for its stream through the address instead.
    if (streaming && traits.streamsByBody) body["stream"] = true;
    request.httpMethod = "POST";
    request.httpBody = serializeJson(body);
    request.headers.emplace_back("Content-Type", "application/json");
    return request;
}

Json callProvider(Provider provider, const std::string& key, const std::optional<std::string>& model,
                  const std::optional<std::string>& prompt, bool chatgpt, bool streaming) {
    // Must stay the same test as in providerRequest, since it decides how the answer to that
    // request is read.
    const bool completion = model && prompt;
    const sidecar_platform::URLRequest request = providerRequest(provider, key, model, prompt, chatgpt, streaming);

    if (completion && streaming) {
        // The stream is rebuilt while it arrives, so the reply follows its last byte closely.
        const std::unique_ptr<StreamRebuilder> rebuilder = makeStreamRebuilder(provider);
        // The sink keeps a bare pointer to the rebuilder, which is declared first and therefore
        // destroyed last.
        DeltaEventWriter sink(rebuilder.get());
        const FetchResult answer = fetchStreaming(request, kProviderWait, &sink);
        // The rebuilder is fed the lines of an error answer too. Checking the status first gives
        // the user the sentence for a 401 or 429 instead of a complaint about an incomplete
        // stream.
        checkStatus(answer.response.statusCode, chatgpt);
        return sink.rebuiltAnswer();
    }

    const FetchResult answer = fetch(request, kProviderWait);
    checkStatus(answer.response.statusCode, chatgpt);
    // A ChatGPT question always asks for a stream, which then arrives in one piece.
    if (completion && chatgpt) return rebuildStream(*makeStreamRebuilder(provider), answer.data);
    std::optional<Json> result = parseJson(answer.data);
    // A body that is not JSON gets the generic sentence; valid JSON of another type, such as [],
    // gets the one below. Callers can thus rely on an object.
    if (!result) throw HostError(kGenericFailure);
    if (!result->is_object()) throw HostError("Respuesta del proveedor no válida.");
    // Without the move the object would be copied, because *result is not a local variable that
    // return moves by itself.
    return std::move(*result);
}
