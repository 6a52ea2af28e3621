#pragma once

// Signs a ChatGPT account of the profile out: its tokens are revoked and
// removed from the registry, the account stays listed.

#include "chatgpt/session_lock.h"
#include "host/json_values.h"

#include <optional>
#include <string>

// The account named, or the active one when none is named. Returns the reply
// of "disconnect" in ChatGPT mode; throws HostError. The registry is changed
// under the lock the caller holds.
Json signOutChatGPT(const std::optional<std::string>& account, const ChatGPTSessionLock& lock);
