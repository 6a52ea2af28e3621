/*
 * Turns a JSON request into a typed ProviderRequest and runs the one action it names, answering
 * with a JSON object or a thrown HostError. Reading comes first: handleProviderAction switches on
 * the parsed action and does not check its name again. What lasts between requests is in the
 * keychain: an API key item per provider, "openai-method", and the ChatGPT registry, which is
 * loaded, changed and saved whole. Listing, asking, connecting and selecting an account go through
 * callProvider. The session lock travels as a pointer and becomes a reference only where ChatGPT
 * work starts, so API key requests run without it.
 */
#include "actions/provider_actions.h"

#include "chatgpt/access_token.h"
#include "chatgpt/account_registry.h"
#include "chatgpt/session_lock.h"
#include "chatgpt/sign_in.h"
#include "chatgpt/sign_out.h"
#include "host/host_error.h"
#include "host/host_state.h"
#include "host/keychain_store.h"
#include "host/unicode_text.h"
#include "providers/model_list.h"
#include "providers/provider_call.h"

#include <exception>

namespace {

// Both bounds are inclusive and count characters, not bytes: nine emoji take 36 bytes and are
// still too short.
constexpr std::size_t kMinKeyCharacters = 10;
constexpr std::size_t kMaxKeyCharacters = 4096;
constexpr std::size_t kMaxAnswerCharacters = 150'000;

// The proof of the session lock that the ChatGPT work of a request needs.
const ChatGPTSessionLock& heldLock(const ChatGPTSessionLock* sessionLock) {
    // The pointer defaults to null in handleProviderAction, so a caller without the lock gets a
    // HostError here and not a null dereference.
    if (!sessionLock) throw HostError(kGenericFailure);
    return *sessionLock;
}

// OpenAI served through the active ChatGPT account.
bool inChatGPTMode(Provider provider) { return provider == Provider::openai && openaiMethod() == "chatgpt"; }

// A provider without a stored item is left out of "connected" and not listed as false; only the
// ChatGPT branch can write false, for OpenAI.
Json status() {
    Json connected = Json::object();
    for (const Provider provider : supportedProviders) {
        const ProviderTraits& traits = providerTraits(provider);
        if (keychainContains(std::string(traits.keychainItem))) connected[std::string(traits.name)] = true;
    }
    Json summary = chatgptAccountsSummary();
    if (openaiMethod() == "chatgpt") {
        const Json registry = loadChatGPTRegistry();
        const Json* active = activeChatGPTAccount(registry);
        // Replaces what the loop found for OpenAI, so a stored API key does not count in ChatGPT
        // mode. Presence alone decides: an access_token of null still gives true, while an active
        // account without a record gives false.
        connected[std::string(providerTraits(Provider::openai).name)] = active && active->contains("access_token");
    }
    return Json{{"connected", std::move(connected)}, {"chatgpt", std::move(summary)}};
}

// Puts `active` back as it was before a failed selection; an absent value
// removes the key. Tokens stored on the way are kept, since the registry is
// read again.
void restoreActiveAccount(const std::optional<Json>& previous, const ChatGPTSessionLock& lock) {
    Json registry = loadChatGPTRegistry();
    if (previous) {
        registry["active"] = *previous;
    } else {
        registry.erase("active");
    }
    saveChatGPTRegistry(registry, lock);
}

// chatgptAccessToken receives only the lock, so the choice must be in the stored registry before a
// token is asked for. The selection is therefore saved first, tried with a model listing, and
// undone if the trial throws.
Json selectChatGPTAccount(Provider provider, const std::optional<std::string>& account,
                          const ChatGPTSessionLock* sessionLock) {
    if (provider != Provider::openai || !account) throw HostError("Cuenta no válida.");
    const ChatGPTSessionLock& lock = heldLock(sessionLock);

    Json registry = loadChatGPTRegistry();
    const Json accounts = chatgptAccounts(registry);
    auto record = accounts.find(*account);
    // Refused before the first save, so the registry stays exactly as it was.
    if (record == accounts.end() || !record->contains("access_token"))
        throw HostError("Vuelve a continuar con esta cuenta de ChatGPT.");

    std::optional<Json> previous;
    // Kept as Json and not as text, so that a value of another type, such as 3, comes back
    // unchanged; an empty optional means the key was absent.
    if (auto active = registry.find("active"); active != registry.end()) previous = *active;
    registry["active"] = *account;
    saveChatGPTRegistry(registry, lock);

    Json listing;
    try {
        const std::string token = chatgptAccessToken(lock);
        listing = callProvider(Provider::openai, token, std::nullopt, std::nullopt, /*chatgpt=*/true,
                               /*streaming=*/false);
        // Comes last in the try: the method changes only after the listing worked, and a failure
        // of this save also puts the previous account back.
        keychainSave("openai-method", "chatgpt");
    } catch (...) {
        // Held across the restore so that the caller sees the failure of the step that went wrong,
        // whatever its type.
        const std::exception_ptr failure = std::current_exception();
        restoreActiveAccount(previous, lock);
        std::rethrow_exception(failure);
    }

    Json reply = modelListReply(listing, /*chatgpt=*/true);
    reply["connected"] = true;
    // Read after both saves, so the summary covers the new active account and method.
    reply["chatgpt"] = chatgptAccountsSummary();
    return reply;
}

// The credential of "models" and "ask": the ChatGPT access token in ChatGPT
// mode, else the provider's stored API key.
std::string credential(Provider provider, bool chatgpt, const ChatGPTSessionLock* sessionLock) {
    if (chatgpt) return chatgptAccessToken(heldLock(sessionLock));
    return keychainRead(std::string(providerTraits(provider).keychainItem));
}

Json listModels(Provider provider, const ChatGPTSessionLock* sessionLock) {
    // Read once and used for the credential, the call and the reply, so the three cannot disagree
    // about the mode.
    const bool chatgpt = inChatGPTMode(provider);
    const std::string key = credential(provider, chatgpt, sessionLock);
    return modelListReply(callProvider(provider, key, std::nullopt, std::nullopt, chatgpt, /*streaming=*/false),
                          chatgpt, provider);
}

bool isWellFormedKey(const std::string& key) {
    // The count may go one past the maximum, so that 4097 characters can still be told from 4096.
    const std::size_t characters = characterCountUpTo(key, kMaxKeyCharacters + 1);
    return characters >= kMinKeyCharacters && characters <= kMaxKeyCharacters && !containsWhiteSpace(key);
}

// Checks a new API key by listing the provider's models, and stores it only
// when that worked.
Json connect(Provider provider, const std::optional<std::string>& key) {
    if (!key || !isWellFormedKey(*key)) throw HostError("La clave no tiene un formato válido.");
    const Json listing = callProvider(provider, *key, std::nullopt, std::nullopt, /*chatgpt=*/false,
                                      /*streaming=*/false);
    // Taken before the save, so a listing that cannot be read leaves the keychain unchanged too.
    std::vector<std::string> models = listedModelIdentifiers(listing, provider);
    keychainSave(std::string(providerTraits(provider).keychainItem), *key);
    // Leaves ChatGPT mode; otherwise inChatGPTMode would stay true and the key just stored would
    // not be used.
    if (provider == Provider::openai) keychainSave("openai-method", "api");
    return Json{{"models", std::move(models)}, {"connected", true}};
}

Json disconnect(const ProviderRequest& request, const ChatGPTSessionLock* sessionLock) {
    // Either the request's method or the stored one is enough, so "api" in the request does not
    // prevent the sign-out while "openai-method" is "chatgpt". This path returns before the API
    // key is deleted.
    if (request.provider == Provider::openai && (request.method == "chatgpt" || openaiMethod() == "chatgpt"))
        return signOutChatGPT(request.account, heldLock(sessionLock));
    if (!keychainDelete(std::string(providerTraits(request.provider).keychainItem)))
        throw HostError("macOS no ha permitido eliminar la clave.");
    return Json{{"disconnected", true}};
}

// The text parts of an answer object, in order.
std::vector<std::string> answerTexts(Provider provider, const Json& result) {
    std::vector<std::string> texts;
    auto take = [&texts](const Json& part) {
        // A part whose "text" is absent or not a string adds nothing, not even an empty line.
        if (std::optional<std::string> text = stringValue(part, "text")) texts.push_back(std::move(*text));
    };
    switch (providerTraits(provider).format) {
    case AnswerFormat::responses:
        // One entry that is not an object empties the whole list: an output of [{...},"b"] gives
        // no text at all, not the text of its first item.
        for (const Json* item : objectListValue(result, "output"))
            for (const Json* part : objectListValue(*item, "content")) take(*part);
        break;
    case AnswerFormat::messages:
        for (const Json* block : objectListValue(result, "content")) take(*block);
        break;
    case AnswerFormat::generateContent:
        for (const Json* candidate : objectListValue(result, "candidates")) {
            const Json* content = objectValue(*candidate, "content");
            // Skips only this candidate; the text of later ones is still taken.
            if (!content) continue;
            for (const Json* part : objectListValue(*content, "parts"))
                if (boolValue(*part, "thought") != true) take(*part);
        }
        break;
    }
    return texts;
}

Json ask(const ProviderRequest& request, const ChatGPTSessionLock* sessionLock) {
    // Checked before the credential, so an incomplete request gets this sentence even when no key
    // is stored.
    if (!request.model || !request.prompt) throw HostError("Falta el mensaje o el modelo.");
    const bool chatgpt = inChatGPTMode(request.provider);
    const std::string key = credential(request.provider, chatgpt, sessionLock);
    return askReply(request.provider,
                    callProvider(request.provider, key, request.model, request.prompt, chatgpt, request.streamEvents));
}

// Matches names exactly, including case. "status" is not in the table because readProviderRequest
// returns before looking here.
std::optional<ProviderAction> actionNamed(const std::string& name) {
    static const std::pair<const char*, ProviderAction> kActions[] = {
        {"chatgptLogin", ProviderAction::chatgptLogin},
        {"chatgptSelect", ProviderAction::chatgptSelect},
        {"models", ProviderAction::models},
        {"connect", ProviderAction::connect},
        {"disconnect", ProviderAction::disconnect},
        {"ask", ProviderAction::ask},
    };
    for (const auto& [actionName, action] : kActions)
        if (name == actionName) return action;
    return std::nullopt;
}

}  // namespace

ProviderRequest readProviderRequest(const Json& request, bool streamEvents) {
    const std::optional<std::string> action = stringValue(request, "action");
    if (!action) throw HostError("Acción no válida.");
    // Returns before the provider is read, so a wrong or missing one does not matter.
    if (*action == "status") return ProviderRequest{};

    const std::optional<Provider> provider = providerNamed(stringValue(request, "provider").value_or(""));
    if (!provider) throw HostError("Proveedor no válido.");
    const std::optional<ProviderAction> named = actionNamed(*action);
    // An empty `named` equals no action, so an unknown name passes this line and is refused by the
    // next.
    if (named == ProviderAction::chatgptLogin && *provider != Provider::openai) throw HostError("Proveedor no válido.");
    if (!named) throw HostError("Acción no permitida.");
    // A field that is absent or not text becomes an empty optional without an error; the action
    // that needs it decides what to answer.
    return ProviderRequest{.action = *named,
                           .provider = *provider,
                           .account = stringValue(request, "account"),
                           .key = stringValue(request, "key"),
                           .method = stringValue(request, "method"),
                           .model = stringValue(request, "model"),
                           .prompt = stringValue(request, "prompt"),
                           .streamEvents = streamEvents};
}

Json handleProviderAction(const ProviderRequest& request, const ChatGPTSessionLock* sessionLock) {
    switch (request.action) {
    case ProviderAction::status:
        return status();
    case ProviderAction::chatgptLogin:
        return startChatGPTSignIn(request.account);
    case ProviderAction::chatgptSelect:
        return selectChatGPTAccount(request.provider, request.account, sessionLock);
    case ProviderAction::models:
        return listModels(request.provider, sessionLock);
    case ProviderAction::connect:
        return connect(request.provider, request.key);
    case ProviderAction::disconnect:
        return disconnect(request, sessionLock);
    case ProviderAction::ask:
        // Leads to the return below, so the switch needs no default label, which would hide the
        // compiler's warning about a ProviderAction added later.
        break;
    }
    return ask(request, sessionLock);
}

Json askReply(Provider provider, const Json& answer) {
    const std::string text = joinedLines(answerTexts(provider, answer));
    Json usage = Json::object();
    // Presence decides, not content: a `usage` of null or 1 is passed on as it is and hides
    // `usageMetadata`.
    if (auto value = answer.find("usage"); value != answer.end()) {
        usage = *value;
    } else if (auto metadata = answer.find("usageMetadata"); metadata != answer.end()) {
        usage = *metadata;
    }
    // The cut counts characters, so a letter with a combining accent stays whole: 150,000 of them
    // at 3 bytes each keep 450,000 bytes.
    return Json{{"text", std::string(characterPrefix(text, kMaxAnswerCharacters))}, {"usage", std::move(usage)}};
}
