#pragma once

// The ChatGPT accounts of a profile. The registry is one JSON object stored as
// text in the keychain item "openai-chatgpt":
//   {"active": account id, "accounts": {account id: record, ...}, ...}
// Writers load it, change `active` or one record, and save it whole, so keys
// this code does not know survive every save. Writers hold the ChatGPT session
// lock; nothing here takes it. Nothing is cached: every call reads the keychain.

#include "chatgpt/session_lock.h"
#include "host/json_values.h"

#include <string>
#include <string_view>

namespace ChatGPT {

// Base address of the ChatGPT authorization server (setting chatgptIssuerURL),
// without a trailing "/".
const std::string& issuerURL();
// The OpenAI API base (setting openaiBaseURL) followed by "/v1": the OAuth
// `resource` of the sign-in and the refresh.
std::string apiResource();
inline constexpr std::string_view registryKey = "openai-chatgpt";

}  // namespace ChatGPT

// How OpenAI requests authenticate: the keychain item "openai-method" as
// stored ("api" or "chatgpt"), "api" when it is missing or unreadable.
std::string openaiMethod();

// The stored registry; an empty object when the item is missing, unreadable,
// not JSON or not an object. Never fails.
Json loadChatGPTRegistry();

// Stores the registry whole, under the lock the caller holds. Throws the
// keychain store's HostError sentences.
void saveChatGPTRegistry(const Json& registry, const ChatGPTSessionLock& lock);

// The record of the registry's `active` account, or nullptr when `active` is
// not text, `accounts` is not an object of objects, or it has no such entry.
const Json* activeChatGPTAccount(const Json& registry);

// The registry's `accounts` when it is an object whose every value is an
// object, else an empty object.
Json chatgptAccounts(const Json& registry);

// {"method": openaiMethod(), "active": the stored `active` value or "",
//  "accounts": items sorted ascending by account id}, each item {"id",
// "label" (the record's text `email`, else "Cuenta ChatGPT"), "connected" (the
// record has the key `access_token`)}. No token or subject is part of it.
// Never fails.
Json chatgptAccountsSummary();
