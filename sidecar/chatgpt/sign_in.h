#pragma once

// The ChatGPT sign-in of the action "chatgptLogin": authorization in the
// user's browser, the loopback redirect, and the account's registration.

#include "host/json_values.h"

#include <chrono>
#include <optional>
#include <string>

// Signs in a new account, or the named account again. The browser's redirect
// is awaited up to redirectWait. Returns the reply of "chatgptLogin"; throws
// HostError.
Json startChatGPTSignIn(const std::optional<std::string>& account,
                        std::chrono::duration<double> redirectWait = std::chrono::seconds(240));
