#pragma once

// The signed-in state of workspace sync and the last agreed workspace.
//
// SyncSession: the account server's reply to /v1/login or /v1/register, kept
// whole with `server` set to the address it was made with, stored as compact
// JSON in the keychain item "browser-sync" of the profile. It holds the bearer
// token, so it lives in the keychain only.
//
// SyncBaseline: "sync-baseline.json" in the profile folder,
//   {"user", "server", "revision", "data", "updated"}
// the workspace the application last confirmed as agreed with the server. It
// counts only for the session whose `user` and `server` it carries.

#include "host/json_values.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace WorkspaceSync {

inline constexpr std::string_view sessionKey = "browser-sync";

}  // namespace WorkspaceSync

// The `revision` of a request or a server reply when it is a JSON number with
// an integral value, of any size (1.0 counts, and so does an integer beyond
// 64 bits), else nullptr. It is stored and sent as it came.
const Json* revisionValue(const Json& object);

// The revision is at least 1.
bool isPositiveRevision(const Json& revision);

// The stored session, or none when it is missing, unreadable or not a JSON object.
std::optional<Json> loadSyncSession();

// Stores the session text, replacing any earlier one. Throws the keychain's HostError.
void saveSyncSession(const Json& session);

// The path of "sync-baseline.json" in the profile folder.
std::filesystem::path syncBaselineURL();

// The baseline when it is readable, private to the user
// (sidecar_platform::contentsOfPrivateFile), a JSON object, and its `user` and
// `server` (each a string or absent) equal the session's. Never fails.
std::optional<Json> loadSyncBaseline(const Json& session);

// Writes the baseline of the session with this user and server: creates the profile folder (0700) when
// missing and replaces the file atomically (0600). Returns its `updated` time.
// File failures throw std::system_error.
std::string saveSyncBaseline(const std::string& user, const std::string& server, const Json& revision,
                             const Json& data);
