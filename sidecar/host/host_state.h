#pragma once

// Process-wide settings of the sidecar, stored by main at start-up, read
// everywhere else. What belongs to one request (its stream flag, the session
// lock it holds) travels with the request as arguments instead.

#include <filesystem>
#include <string>

// The rest of the first argument that begins with "--profile-scope=", else
// "default". Prefixes keychain accounts, names the session lock, and is the
// folder of the profile's files.
extern std::string profileScope;
// "dev.veleta.ai.integrated".
extern std::string keychainService;

// The profile folder, where the settings file and the sync files live:
// profileScope used as a path, a relative one taken from the working
// directory. The empty scope gives the empty path, which names no folder: the
// file layer refuses it as it refuses a folder that is not private
// (sidecar_platform::PrivateFolder), so such a profile has no settings file and its
// sync files cannot be written.
std::filesystem::path profileFolder();

// Sets the settings of start-up from the argument list (program path included).
void initializeHostState(int argc, const char* const argv[]);
