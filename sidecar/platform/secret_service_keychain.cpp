// Keychain items kept by the Secret Service (gnome-keyring) through libsecret.
// An item carries the attributes "service" and "account" and its value as raw
// bytes in the default collection, labelled with its account. Items are
// readable only while that collection is unlocked and never leave this
// machine, which is what "accessible when unlocked, this device only" asks of
// an item. The Secret Service holds attributes and labels as UTF-8 text only:
// an item whose service or account is not UTF-8 cannot be kept there, and
// every operation on it fails with errSecNotAvailable before libsecret is
// called (libsecret would warn on standard error and find nothing).

#include "platform/keychain.h"

#define SECRET_API_SUBJECT_TO_CHANGE  // the search that names items without their secrets
#include <libsecret/secret.h>

namespace sidecar_platform {
namespace {

const SecretSchema* itemSchema() {
    static const SecretSchema schema = {
        "dev.veleta.ai.integrated.GenericPassword",
        SECRET_SCHEMA_NONE,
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

bool isUTF8(const std::string& text) { return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr); }

// Whether the Secret Service can hold these attributes (the account is also
// the item's label).
bool storable(const std::string& service, const std::string& account) { return isUTF8(service) && isUTF8(account); }

// Drops a GError and tells whether there was one.
bool failed(GError* error) {
    if (!error) return false;
    g_error_free(error);
    return true;
}

// The items of the query (the first, or all with SECRET_SEARCH_ALL), unlocked
// where the service allows, with their secrets left on the service; null with
// *status set when there are none. An item whose collection stays locked is
// among them, still locked.
GList* searchItems(const KeychainQuery& query, SecretSearchFlags flags, OSStatus* status) {
    GHashTable* attributes = secret_attributes_build(itemSchema(), "service", query.service.c_str(), "account",
                                                     query.account.c_str(), nullptr);
    GError* error = nullptr;
    GList* items =
        secret_service_search_sync(nullptr, itemSchema(), attributes,
                                   static_cast<SecretSearchFlags>(flags | SECRET_SEARCH_UNLOCK), nullptr, &error);
    g_hash_table_unref(attributes);
    *status = failed(error) ? errSecNotAvailable : errSecItemNotFound;
    return items;
}

class SecretServiceKeychain final : public KeychainBackend {
public:
    OSStatus copyMatching(const KeychainQuery& query, std::optional<std::string>* data) override {
        if (!storable(query.service, query.account)) return errSecNotAvailable;
        if (!query.returnData) return findItem(query);
        GError* error = nullptr;
        SecretValue* value = secret_password_lookup_binary_sync(
            itemSchema(), nullptr, &error, "service", query.service.c_str(), "account", query.account.c_str(), nullptr);
        if (failed(error)) return errSecNotAvailable;
        if (!value) return errSecItemNotFound;
        if (query.returnData && data) {
            gsize length = 0;
            const gchar* bytes = secret_value_get(value, &length);
            *data = std::string(bytes, length);
        }
        secret_value_unref(value);
        return errSecSuccess;
    }

    // Changes the value of the existing item in place; its other attributes stay.
    OSStatus update(const KeychainQuery& query, const std::string& valueData) override {
        if (!storable(query.service, query.account)) return errSecNotAvailable;
        OSStatus status;
        GList* items = searchItems(query, SECRET_SEARCH_NONE, &status);
        if (!items) return status;

        GError* error = nullptr;
        SecretValue* value =
            secret_value_new(valueData.data(), static_cast<gssize>(valueData.size()), "application/octet-stream");
        gboolean stored = secret_item_set_secret_sync(SECRET_ITEM(items->data), value, nullptr, &error);
        secret_value_unref(value);
        g_list_free_full(items, g_object_unref);
        return failed(error) || !stored ? errSecNotAvailable : errSecSuccess;
    }

    OSStatus add(const KeychainItem& item) override {
        if (!storable(item.service, item.account)) return errSecNotAvailable;
        SecretValue* value = secret_value_new(item.valueData.data(), static_cast<gssize>(item.valueData.size()),
                                              "application/octet-stream");
        GError* error = nullptr;
        gboolean stored = secret_password_store_binary_sync(
            itemSchema(), SECRET_COLLECTION_DEFAULT, item.account.c_str(), value, nullptr, &error, "service",
            item.service.c_str(), "account", item.account.c_str(), nullptr);
        secret_value_unref(value);
        return failed(error) || !stored ? errSecNotAvailable : errSecSuccess;
    }

    // Deletes every item of the query. An item the service refuses to delete
    // (one in a collection that stays locked) fails the removal: only an
    // item that is gone counts as removed.
    OSStatus remove(const KeychainQuery& query) override {
        if (!storable(query.service, query.account)) return errSecNotAvailable;
        OSStatus status;
        GList* items = searchItems(query, SECRET_SEARCH_ALL, &status);
        if (!items) return status;

        status = errSecSuccess;
        for (GList* item = items; item; item = item->next) {
            GError* error = nullptr;
            const gboolean deleted = secret_item_delete_sync(SECRET_ITEM(item->data), nullptr, &error);
            if (failed(error) || !deleted) status = errSecNotAvailable;
        }
        g_list_free_full(items, g_object_unref);
        return status;
    }

private:
    // Whether an item of the query exists, asked by one search that names the
    // items without fetching their secrets. Only a locked item is looked up
    // in full, which unlocks it where the service allows.
    static OSStatus findItem(const KeychainQuery& query) {
        GError* error = nullptr;
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
        if (failed(error)) return errSecNotAvailable;
        GHashTable* attributes = secret_attributes_build(itemSchema(), "service", query.service.c_str(), "account",
                                                         query.account.c_str(), nullptr);
        gchar** unlocked = nullptr;
        gchar** locked = nullptr;
        const gboolean searched = secret_service_search_for_dbus_paths_sync(service, itemSchema(), attributes, nullptr,
                                                                            &unlocked, &locked, &error);
        g_hash_table_unref(attributes);
        g_object_unref(service);
        const bool anyUnlocked = unlocked && unlocked[0];
        const bool anyLocked = locked && locked[0];
        g_strfreev(unlocked);
        g_strfreev(locked);
        if (failed(error) || !searched) return errSecNotAvailable;
        if (anyUnlocked) return errSecSuccess;
        if (!anyLocked) return errSecItemNotFound;
        KeychainQuery withData = query;
        withData.returnData = true;
        std::optional<std::string> ignored;
        return SecretServiceKeychain().copyMatching(withData, &ignored);
    }
};

}  // namespace

std::unique_ptr<KeychainBackend> makeSecretServiceKeychain() { return std::make_unique<SecretServiceKeychain>(); }

}  // namespace sidecar_platform
