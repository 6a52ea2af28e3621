#pragma once

// The ChatGPT sign-in of the action "chatgptLogin": authorization in the
// user's browser, the loopback redirect, and the account's registration.

#include "json_values.h"

// Returns the reply of "chatgptLogin"; throws HostError.
Json startChatGPTSignIn(const Json& request);
