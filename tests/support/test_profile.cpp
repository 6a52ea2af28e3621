/*
 * Gives a test a temporary folder whose path is also its profile scope, and cleans up when the
 * object goes. The constructor makes the folder and settings, start launches sidecars with that
 * scope, and the destructor deletes what they left. The scope of the test process is shared state:
 * useScope replaces it, and so does the destructor.
 */
#include "test_profile.h"

#include "chatgpt/session_lock.h"
#include "host/host_state.h"
#include "test_keyring.h"

#include <libsecret/secret.h>

#include <fstream>
#include <stdexcept>

namespace {

// The schema of the sidecar's keychain items, matched by attributes only.
const SecretSchema* itemSchema() {
    static const SecretSchema schema = {
        "dev.veleta.ai.integrated.GenericPassword",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

// Deletes every item of the service whose account belongs to scope
// ("<scope>|<name>").
void removeKeychainItems(const std::string& service, const std::string& scope) {
    // Searches by service alone because libsecret matches attribute values whole, not by prefix;
    // the loop filters the accounts.
    GHashTable* attributes = secret_attributes_build(itemSchema(), "service", service.c_str(), nullptr);
    GError* error = nullptr;
    GList* items = secret_service_search_sync(nullptr, itemSchema(), attributes, SECRET_SEARCH_ALL, nullptr, &error);
    g_hash_table_unref(attributes);
    // A failed search skips the cleanup without throwing, since the caller is a destructor.
    if (error) {
        g_error_free(error);
        return;
    }
    // The separator keeps similar scopes apart: "/tmp/a|" matches "/tmp/a|x" but not "/tmp/ab|x".
    const std::string prefix = scope + "|";
    for (GList* node = items; node; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        GHashTable* itemAttributes = secret_item_get_attributes(item);
        const auto* account = static_cast<const char*>(g_hash_table_lookup(itemAttributes, "account"));
        // The account text belongs to itemAttributes, so it must be used before the unref below.
        if (account && std::string_view(account).starts_with(prefix)) secret_item_delete_sync(item, nullptr, nullptr);
        g_hash_table_unref(itemAttributes);
    }
    g_list_free_full(items, g_object_unref);
}

}  // namespace

TestProfile::TestProfile(const nlohmann::json& settings, const std::string& nameEnd) {
    std::string pattern = (std::filesystem::temp_directory_path() / "fenlow-profile-XXXXXX").string();
    // mkdtemp writes the real name over the X's in pattern, which must end the template; nameEnd
    // is therefore added by renaming.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern + nameEnd;
    if (!nameEnd.empty()) std::filesystem::rename(pattern, folder_);
    if (!settings.is_null()) writeSettings(settings);
}

TestProfile::~TestProfile() {
    std::filesystem::remove_all(folder_);
    // Makes this profile current before the lock path, which takes no scope argument, is asked
    // for.
    useScope();
    std::error_code ignored;
    std::filesystem::remove(chatgptSessionLockPath(), ignored);
    if (inTestKeyring()) removeKeychainItems(keychainService, scope());
}

void TestProfile::writeSettings(const nlohmann::json& settings) const {
    std::ofstream(folder_ / "sidecar-settings.json") << settings.dump();
}

std::unique_ptr<SidecarProcess> TestProfile::start() const {
    return std::make_unique<SidecarProcess>(std::vector<std::string>{"--profile-scope=" + scope()});
}

void useProfileScope(const std::string& scope) {
    const std::string option = "--profile-scope=" + scope;
    const char* arguments[] = {"test", option.c_str()};
    initializeHostState(2, arguments);
}

void TestProfile::useScope() const { useProfileScope(scope()); }
