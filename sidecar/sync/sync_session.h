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
// an integral value that fits in 64 bits (1.0 counts as 1), else none.
std::optional<long long> revisionValue(const Json& object);

// The stored session, or none when it is missing, unreadable or not a JSON object.
std::optional<Json> loadSyncSession();

// Stores the session text, replacing any earlier one. Throws the keychain's HostError.
void saveSyncSession(const Json& session);

// The path of "sync-baseline.json" in the profile folder.
std::filesystem::path syncBaselineURL();

// The baseline when it is readable, a JSON object, and its `user` and
// `server` (each a string or absent) equal the session's. Never fails.
std::optional<Json> loadSyncBaseline(const Json& session);

// Writes the baseline of the session with this user and server: creates the profile folder (0700) when
// missing and replaces the file atomically (0600). Returns its `updated` time.
// File failures throw std::system_error.
std::string saveSyncBaseline(const std::string& user, const std::string& server, long long revision,
                             const Json& data);
