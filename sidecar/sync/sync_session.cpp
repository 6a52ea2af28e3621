/*
 * Loads and stores the two records that a workspace sync rests on, the session in the keychain and
 * the baseline in the profile folder, and judges revision numbers. The loaders turn a missing or
 * malformed record into no value, while the savers let failures through. A baseline counts for one
 * user and server, so loadSyncBaseline needs the session first. revisionValue accepts integral
 * numbers and isPositiveRevision tests their range.
 */
#include "sync/sync_session.h"

#include "host/host_error.h"
#include "host/keychain_store.h"
#include "platform/file_manager.h"
#include "sync/sync_files.h"

#include <cmath>
#include <cstdint>
#include <ctime>

namespace {

// Now in UTC as YYYY-MM-DDTHH:MM:SSZ.
std::string currentInternetTime() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // sizeof counts the 20 characters and the terminator; with less room strftime would leave the
    // contents undefined.
    char text[sizeof "YYYY-MM-DDTHH:MM:SSZ"];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

}  // namespace

// The result points into object, so it must not be used after object is changed or destroyed.
const Json* revisionValue(const Json& object) {
    if (!object.is_object()) return nullptr;
    auto it = object.find("revision");
    if (it == object.end()) return nullptr;
    if (it->is_number_integer()) return &*it;
    if (it->is_number_float()) {
        const double value = it->get<double>();
        return std::isfinite(value) && std::floor(value) == value ? &*it : nullptr;
    }
    // Other numbers are judged by their decimal text: 1.5e3 is 0.15 x 10^4 and 4 covers both
    // digits, while 1.5 is 0.15 x 10^1 and fails.
    std::optional<std::string_view> text = numberText(*it);
    std::optional<DecimalValue> value = text ? decimalValue(*text) : std::nullopt;
    if (!value) return nullptr;
    // 0.digits x 10^exponent is integral when the exponent covers every digit.
    if (value->digits.empty()) return &*it;
    // Nonzero digits with a negative exponent give a magnitude below 0.1.
    if (value->exponent.starts_with('-')) return nullptr;
    // A text of parseable size has far fewer digits than such an exponent.
    if (value->exponent.size() > 9) return &*it;
    return std::stoll(value->exponent) >= static_cast<long long>(value->digits.size()) ? &*it : nullptr;
}

bool isPositiveRevision(const Json& revision) {
    // Unsigned values come first because is_number_integer holds for them too, and one beyond the
    // int64_t range would be converted wrongly there.
    if (revision.is_number_unsigned()) return revision.get<std::uint64_t>() >= 1;
    if (revision.is_number_integer()) return revision.get<std::int64_t>() >= 1;
    if (revision.is_number_float()) return revision.get<double>() >= 1;
    // 0.digits x 10^exponent is at least 1 when it is positive and the exponent is.
    std::optional<std::string_view> text = numberText(revision);
    std::optional<DecimalValue> value = text ? decimalValue(*text) : std::nullopt;
    // 0.5 is 0.5 x 10^0 and fails; 1 is 0.1 x 10^1 and passes.
    return value && !value->negative && !value->digits.empty() && !value->exponent.starts_with('-') &&
           value->exponent != "0";
}

std::optional<Json> loadSyncSession() {
    std::string text;
    try {
        text = keychainRead(WorkspaceSync::sessionKey);
    } catch (const HostError&) {
        // A keychain failure reads as signed out; exceptions of other types pass through.
        return std::nullopt;
    }
    std::optional<Json> session = parseJson(text);
    if (!session || !session->is_object()) return std::nullopt;
    return session;
}

void saveSyncSession(const Json& session) { keychainSave(WorkspaceSync::sessionKey, serializeJson(session)); }

std::filesystem::path syncBaselineURL() { return profileFilePath("sync-baseline.json"); }

std::optional<Json> loadSyncBaseline(const Json& session) {
    // A baseline that another user could have written is no agreement of this user's.
    std::optional<std::string> text = sidecar_platform::contentsOfPrivateFile(syncBaselineURL().string());
    if (!text) return std::nullopt;
    std::optional<Json> baseline = parseJson(*text);
    if (!baseline || !baseline->is_object()) return std::nullopt;
    if (stringValue(*baseline, "user") != stringValue(session, "user")) return std::nullopt;
    if (stringValue(*baseline, "server") != stringValue(session, "server")) return std::nullopt;
    return baseline;
}

std::string saveSyncBaseline(const std::string& user, const std::string& server, const Json& revision,
                             const Json& data) {
    const std::string updated = currentInternetTime();
    Json baseline{{"user", user}, {"server", server}, {"revision", revision}, {"data", data}, {"updated", updated}};
    const std::filesystem::path path = syncBaselineURL();
    // The atomic write does not create the folder, so this has to come first.
    createPrivateFolders(path.parent_path());
    writePrivateFileAtomically(path, serializeJson(baseline));
    return updated;
}
