/*
 * Lays a JSON file over the compiled-in defaults and keeps one result for the process.
 * loadSettings returns the plain defaults when the file is refused, does not parse or is not an
 * object; settings() runs it on the profile's file.
 */
#include "host/settings.h"

#include "host/host_state.h"
#include "host/json_values.h"
#include "platform/file_manager.h"

#include <mutex>

namespace {

void override(const Json& file, const char* key, std::string& setting) {
    if (auto value = stringValue(file, key)) setting = *value;
}

}  // namespace

Settings loadSettings(const std::filesystem::path& path) {
    Settings loaded;
    // Another user who could write the file or its folders could send the
    // user's requests, and passwords, wherever they like.
    std::optional<std::string> text = sidecar_platform::contentsOfPrivateFile(path);
    if (!text) return loaded;
    std::optional<Json> file = parseJson(*text);
    if (!file || !file->is_object()) return loaded;

    override(*file, "openaiBaseURL", loaded.openaiBaseURL);
    override(*file, "anthropicBaseURL", loaded.anthropicBaseURL);
    override(*file, "geminiBaseURL", loaded.geminiBaseURL);
    override(*file, "chatgptIssuerURL", loaded.chatgptIssuerURL);
    override(*file, "webSearchURL", loaded.webSearchURL);
    override(*file, "accountServerURL", loaded.accountServerURL);
    override(*file, "caBundle", loaded.caBundle);
    override(*file, "openURLCommand", loaded.openURLCommand);
    if (auto it = file->find("connectTo"); it != file->end() && it->is_array()) {
        for (const Json& entry : *it)
            if (entry.is_string()) loaded.connectTo.push_back(entry.get<std::string>());
    }
    return loaded;
}

const Settings& settings() {
    static std::once_flag once;
    static Settings current;
    // Threads that arrive during the first load wait for it. Later edits to the file are not seen
    // by this process.
    std::call_once(once, [] { current = loadSettings(profileFolder() / "sidecar-settings.json"); });
    return current;
}
