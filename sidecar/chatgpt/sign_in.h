#pragma once

// The ChatGPT sign-in of the action "chatgptLogin": authorization in the
// user's browser, the loopback redirect, and the account's registration.

#include "host/json_values.h"

#include <chrono>

// Signs in a new account, or the account named by the request's `account`
// again. The browser's redirect is awaited up to redirectWait. Returns the
// reply of "chatgptLogin"; throws HostError.
Json startChatGPTSignIn(const Json& request,
                        std::chrono::duration<double> redirectWait = std::chrono::seconds(240));
