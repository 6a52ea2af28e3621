#pragma once

// The provider and account actions: "status", "chatgptLogin", "chatgptSelect",
// "models", "connect", "disconnect" and "ask". API keys live in the keychain
// items "openai", "anthropic" and "google"; the item "openai-method" says
// whether OpenAI is served with the API key ("api") or the active ChatGPT
// account ("chatgpt"). Keeps no state of its own.

#include "host/json_values.h"

#include <string>

// The reply object of one request; throws HostError with the sentence of the
// failure ("Acción no válida.", "Proveedor no válido.", "Acción no
// permitida.", those of each action, or those of the operations it calls).
Json handleProviderAction(const Json& request);

// The reply of "ask" for a provider's answer object: {"text": every text part
// joined with a line feed and cut to 150,000 characters, "usage": the
// answer's `usage` when present, else its `usageMetadata`, else {}}.
Json askReply(const std::string& provider, const Json& answer);
