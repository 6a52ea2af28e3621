/*
 * Answers one provider request at a time by checking the action, then the provider, and handing
 * over to one function per action. Functions that talk to a provider pick a credential, pass it to
 * `callProvider` and shape what comes back into the reply. The keychain items and the ChatGPT
 * registry are the shared state, read again for each request. `connect` stores its key after the
 * provider has accepted it, while `selectChatGPTAccount` has to write first and undo on failure.
 */
#include "actions/provider_actions.h"

#include "chatgpt/access_token.h"
#include "chatgpt/account_registry.h"
#include "chatgpt/sign_in.h"
#include "chatgpt/sign_out.h"
#include "host/host_error.h"
#include "host/host_state.h"
#include "host/keychain_store.h"
#include "providers/model_list.h"
#include "providers/provider_call.h"
#include "host/unicode_text.h"

#include <algorithm>
#include <exception>

namespace {

// The key limits and the answer limit count characters, not bytes, so a key of nine four-byte
// emoji is too short although it takes 36 bytes.
constexpr std::size_t kMinKeyCharacters = 10;
constexpr std::size_t kMaxKeyCharacters = 4096;
constexpr std::size_t kMaxAnswerCharacters = 150'000;

bool isSupportedProvider(const std::string& provider) {
    return std::find(supportedProviders.begin(), supportedProviders.end(), provider) != supportedProviders.end();
}

// OpenAI served through the active ChatGPT account.
bool inChatGPTMode(const std::string& provider) { return provider == "openai" && openaiMethod() == "chatgpt"; }

Json status() {
    Json connected = Json::object();
    for (const std::string& provider : supportedProviders)
        if (keychainContains(provider)) connected[provider] = true;
    Json summary = chatgptAccountsSummary();
    // In ChatGPT mode the account decides, so this overwrites the `true` a stored API key may have
    // set above. OpenAI is then reported as an explicit `false` when there is no usable account,
    // whereas other providers without a key are left out.
    if (openaiMethod() == "chatgpt") {
        const Json registry = loadChatGPTRegistry();
        const Json* active = activeChatGPTAccount(registry);
        // Tests that the key is present, not its value: a record with `"access_token": null` still
        // counts as connected.
        connected["openai"] = active && active->contains("access_token");
    }
    return Json{{"connected", std::move(connected)}, {"chatgpt", std::move(summary)}};
}

// Puts `active` back as it was before a failed selection; an absent value
// removes the key. Tokens stored on the way are kept, since the registry is
// read again.
void restoreActiveAccount(const std::optional<Json>& previous) {
    Json registry = loadChatGPTRegistry();
    if (previous) {
        registry["active"] = *previous;
    } else {
        registry.erase("active");
    }
    saveChatGPTRegistry(registry);
}

Json selectChatGPTAccount(const std::string& provider, const Json& request) {
    const std::optional<std::string> account = stringValue(request, "account");
    if (provider != "openai" || !account) throw HostError("Cuenta no válida.");

    Json registry = loadChatGPTRegistry();
    const Json accounts = chatgptAccounts(registry);
    auto record = accounts.find(*account);
    if (record == accounts.end() || !record->contains("access_token"))
        throw HostError("Vuelve a continuar con esta cuenta de ChatGPT.");

    // Holds the raw value, whatever its type, so that an absent `active` stays distinct from an
    // odd one: `"active": 3` is put back as 3.
    std::optional<Json> previous;
    if (auto active = registry.find("active"); active != registry.end()) previous = *active;
    registry["active"] = *account;
    // Must be saved before the token is asked for, because `chatgptAccessToken` loads the registry
    // itself and takes its active account.
    saveChatGPTRegistry(registry);

    Json listing;
    try {
        const std::string token = chatgptAccessToken();
        listing = callProvider("openai", token, std::nullopt, std::nullopt, /*chatgpt=*/true);
        // Comes last, so the mode is unchanged when the token or the listing fails, and inside the
        // `try`, so that a throw here restores the account too.
        keychainSave("openai-method", "chatgpt");
    } catch (...) {
        // The failure is kept across the restore, and the caller gets the reason the selection
        // failed.
        const std::exception_ptr failure = std::current_exception();
        restoreActiveAccount(previous);
        std::rethrow_exception(failure);
    }

    Json reply = modelListReply(listing, /*chatgpt=*/true);
    reply["connected"] = true;
    // Read after the account and the mode were saved, so the summary shows the new selection.
    reply["chatgpt"] = chatgptAccountsSummary();
    return reply;
}

// The credential of "models" and "ask": the ChatGPT access token in ChatGPT
// mode, else the provider's stored API key.
std::string credential(const std::string& provider, bool chatgpt) {
    return chatgpt ? chatgptAccessToken() : keychainRead(provider);
}

Json listModels(const std::string& provider) {
    // The mode is read once and passed on, so that the credential, the call and the reading of the
    // list agree on it.
    const bool chatgpt = inChatGPTMode(provider);
    const std::string key = credential(provider, chatgpt);
    return modelListReply(callProvider(provider, key, std::nullopt, std::nullopt, chatgpt), chatgpt, provider);
}

bool isWellFormedKey(const std::string& key) {
    // Counting may stop one past the maximum: a key of 5,000 characters gives 4,097, which is
    // enough to refuse it. A stop at 4,096 would let it pass.
    const std::size_t characters = characterCountUpTo(key, kMaxKeyCharacters + 1);
    return characters >= kMinKeyCharacters && characters <= kMaxKeyCharacters && !containsWhiteSpace(key);
}

// Checks a new API key by listing the provider's models, and stores it only
// when that worked.
Json connect(const std::string& provider, const Json& request) {
    const std::optional<std::string> key = stringValue(request, "key");
    if (!key || !isWellFormedKey(*key)) throw HostError("La clave no tiene un formato válido.");
    // The key under test is an API key, so the ChatGPT route is off even when OpenAI is in ChatGPT
    // mode.
    const Json listing = callProvider(provider, *key, std::nullopt, std::nullopt, /*chatgpt=*/false);
    // Taken before the save, so that a listing that cannot be read leaves the stored key as it
    // was.
    std::vector<std::string> models = listedModelIdentifiers(listing, provider);
    keychainSave(provider, *key);
    // Connecting an OpenAI key also leaves ChatGPT mode; otherwise the new key would not be used.
    if (provider == "openai") keychainSave("openai-method", "api");
    return Json{{"models", std::move(models)}, {"connected", true}};
}

// For OpenAI, either the request or the stored mode is enough to choose the ChatGPT sign-out,
// which returns before the API key is touched. Deleting a key that was not stored counts as
// success.
Json disconnect(const std::string& provider, const Json& request) {
    if (provider == "openai" && (stringValue(request, "method") == "chatgpt" || openaiMethod() == "chatgpt"))
        return signOutChatGPT(stringValue(request, "account"));
    if (!keychainDelete(provider)) throw HostError("macOS no ha permitido eliminar la clave.");
    return Json{{"disconnected", true}};
}

// The text parts of an answer object, in order.
std::vector<std::string> answerTexts(const std::string& provider, const Json& result) {
    std::vector<std::string> texts;
    auto take = [&texts](const Json& part) {
        if (std::optional<std::string> text = stringValue(part, "text")) texts.push_back(std::move(*text));
    };
    if (provider == "openai") {
        // A list that holds anything but objects is read as empty, so one stray string in `output`
        // drops the texts of its neighbours as well.
        for (const Json* item : objectListValue(result, "output"))
            for (const Json* part : objectListValue(*item, "content")) take(*part);
    } else if (provider == "anthropic") {
        for (const Json* block : objectListValue(result, "content")) take(*block);
    } else {
        for (const Json* candidate : objectListValue(result, "candidates")) {
            const Json* content = objectValue(*candidate, "content");
            if (!content) continue;
            // Leaves out the parts marked as thoughts; a missing `thought` and `false` both keep
            // the part.
            for (const Json* part : objectListValue(*content, "parts"))
                if (boolValue(*part, "thought") != true) take(*part);
        }
    }
    return texts;
}

std::string joinedLines(const std::vector<std::string>& texts) {
    std::string joined;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) joined += '\n';
        joined += texts[i];
    }
    return joined;
}

Json ask(const std::string& provider, const Json& request) {
    const std::optional<std::string> model = stringValue(request, "model");
    const std::optional<std::string> prompt = stringValue(request, "prompt");
    // Checked before the credential is read, so an incomplete request gets this sentence even when
    // no key is stored.
    if (!model || !prompt) throw HostError("Falta el mensaje o el modelo.");
    const bool chatgpt = inChatGPTMode(provider);
    const std::string key = credential(provider, chatgpt);
    return askReply(provider, callProvider(provider, key, model, prompt, chatgpt));
}

}  // namespace

Json handleProviderAction(const Json& request) {
    const std::optional<std::string> action = stringValue(request, "action");
    if (!action) throw HostError("Acción no válida.");
    // Answered before the provider check, since it covers all providers; a `provider` in the
    // request is ignored.
    if (*action == "status") return status();

    const std::optional<std::string> provider = stringValue(request, "provider");
    if (!provider || !isSupportedProvider(*provider)) throw HostError("Proveedor no válido.");
    if (*action == "chatgptLogin") {
        if (*provider != "openai") throw HostError("Proveedor no válido.");
        return startChatGPTSignIn(request);
    }
    if (*action == "chatgptSelect") return selectChatGPTAccount(*provider, request);
    if (*action == "models") return listModels(*provider);
    if (*action == "connect") return connect(*provider, request);
    if (*action == "disconnect") return disconnect(*provider, request);
    if (*action == "ask") return ask(*provider, request);
    throw HostError("Acción no permitida.");
}

Json askReply(const std::string& provider, const Json& answer) {
    const std::string text = joinedLines(answerTexts(provider, answer));
    Json usage = Json::object();
    // Presence decides, not content: `"usage": null` is returned as null and `usageMetadata` is
    // not consulted.
    if (auto value = answer.find("usage"); value != answer.end()) {
        usage = *value;
    } else if (auto metadata = answer.find("usageMetadata"); metadata != answer.end()) {
        usage = *metadata;
    }
    return Json{{"text", std::string(characterPrefix(text, kMaxAnswerCharacters))}, {"usage", std::move(usage)}};
}
