#pragma once

// The access token of the profile's active ChatGPT account, refreshed when it
// expires within a minute. The caller holds the ChatGPT session lock.

#include <string>

// Throws HostError when no account is connected or the refresh fails.
std::string chatgptAccessToken();
