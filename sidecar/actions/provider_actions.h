#pragma once

// The provider and account actions: "status", "chatgptLogin", "chatgptSelect",
// "models", "connect", "disconnect" and "ask". API keys live in the keychain
// items of the provider table; the item "openai-method" says
// whether OpenAI is served with the API key ("api") or the active ChatGPT
// account ("chatgpt"). Keeps no state of its own.

#include "host/json_values.h"
#include "providers/provider_table.h"

#include <optional>
#include <string>

class ChatGPTSessionLock;

enum class ProviderAction { status, chatgptLogin, chatgptSelect, models, connect, disconnect, ask };

// The fields of a provider or account request, read once.
struct ProviderRequest {
    ProviderAction action = ProviderAction::status;
    Provider provider = Provider::openai;  // not read by "status"
    std::optional<std::string> account;    // "chatgptLogin", "chatgptSelect", "disconnect"
    std::optional<std::string> key;        // "connect"
    std::optional<std::string> method;     // "disconnect"
    std::optional<std::string> model;      // "ask"
    std::optional<std::string> prompt;     // "ask"
    bool streamEvents = false;             // "ask": the answer streams, with DeltaEvents
};

// Reads a request; throws HostError "Acción no válida." without a text
// `action`, then (for every action but "status") "Proveedor no válido." for a
// `provider` that is not supported (and for "chatgptLogin" one that is not
// "openai"), then "Acción no permitida." for an action of no provider handler.
ProviderRequest readProviderRequest(const Json& request, bool streamEvents = false);

// The reply object of one request; throws HostError with the sentences of
// each action, or those of the operations it calls. sessionLock: the ChatGPT
// session lock, which the caller holds for every OpenAI request but the
// sign-in (which takes it itself); the ChatGPT work of OpenAI requests needs
// it, and fails with the generic sentence without it.
Json handleProviderAction(const ProviderRequest& request, const ChatGPTSessionLock* sessionLock = nullptr);

// The reply of "ask" for a provider's answer object: {"text": every text part
// joined with a line feed and cut to 150,000 characters, "usage": the
// answer's `usage` when present, else its `usageMetadata`, else {}}.
Json askReply(Provider provider, const Json& answer);
