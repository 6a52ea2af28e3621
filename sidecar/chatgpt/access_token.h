#pragma once

// The access token of the profile's active ChatGPT account, refreshed when it
// expires within a minute.

#include "chatgpt/session_lock.h"

#include <string>

// The refresh stores the renewed tokens, so the caller holds the ChatGPT
// session lock. Throws HostError when no account is connected or the refresh
// fails.
std::string chatgptAccessToken(const ChatGPTSessionLock& lock);
