#include "sync/sync_session.h"

#include "host/host_error.h"
#include "host/keychain_store.h"
#include "sync/sync_files.h"

#include <cmath>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <iterator>
#include <limits>

namespace {

// Now in UTC as YYYY-MM-DDTHH:MM:SSZ.
std::string currentInternetTime() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[sizeof "YYYY-MM-DDTHH:MM:SSZ"];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

}  // namespace

std::optional<long long> revisionValue(const Json& object) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find("revision");
    if (it == object.end() || !it->is_number()) return std::nullopt;
    if (it->is_number_unsigned()) {
        auto value = it->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<long long>::max())) return std::nullopt;
        return static_cast<long long>(value);
    }
    if (it->is_number_integer()) return it->get<long long>();
    const double value = it->get<double>();
    // 2^63 is exactly representable; every double below it in magnitude fits.
    if (std::floor(value) != value || value < -9223372036854775808.0 || value >= 9223372036854775808.0)
        return std::nullopt;
    return static_cast<long long>(value);
}

std::optional<Json> loadSyncSession() {
    std::string text;
    try {
        text = keychainRead(WorkspaceSync::sessionKey);
    } catch (const HostError&) {
        return std::nullopt;
    }
    std::optional<Json> session = parseJson(text);
    if (!session || !session->is_object()) return std::nullopt;
    return session;
}

void saveSyncSession(const Json& session) { keychainSave(WorkspaceSync::sessionKey, serializeJson(session)); }

std::filesystem::path syncBaselineURL() { return profileFilePath("sync-baseline.json"); }

std::optional<Json> loadSyncBaseline(const Json& session) {
    std::ifstream in(syncBaselineURL(), std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    std::optional<Json> baseline = parseJson(text);
    if (!baseline || !baseline->is_object()) return std::nullopt;
    if (stringValue(*baseline, "user") != stringValue(session, "user")) return std::nullopt;
    if (stringValue(*baseline, "server") != stringValue(session, "server")) return std::nullopt;
    return baseline;
}

std::string saveSyncBaseline(const std::string& user, const std::string& server, long long revision,
                             const Json& data) {
    const std::string updated = currentInternetTime();
    Json baseline{{"user", user},
                  {"server", server},
                  {"revision", revision},
                  {"data", data},
                  {"updated", updated}};
    const std::filesystem::path path = syncBaselineURL();
    createPrivateFolders(path.parent_path());
    writePrivateFileAtomically(path, serializeJson(baseline));
    return updated;
}
