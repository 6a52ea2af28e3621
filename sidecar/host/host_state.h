#pragma once

// Process-wide settings of the sidecar, stored by main at start-up (and the
// stream flag before every dispatch), read everywhere else.

#include <atomic>
#include <string>

// The rest of the first argument that begins with "--profile-scope=", else
// "default". Prefixes keychain accounts, names the session lock, and is the
// folder of the profile's files.
extern std::string profileScope;
// "dev.veleta.ai.integrated".
extern std::string keychainService;
// True while the request being handled has "streamEvents": true. Read from
// the URL session queues while a stream runs.
extern std::atomic<bool> streamEventsEnabled;

// Sets the settings of start-up from the argument list (program path included).
void initializeHostState(int argc, const char* const argv[]);
