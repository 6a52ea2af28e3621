/*
 * Locks and unlocks the default collection of the Secret Service by direct D-Bus calls. Both steps
 * open a DefaultCollection of their own, whose empty path means that the service or the collection
 * could not be had and that the test failure is already recorded. The locked_ flag links the two
 * steps: unlocking acts only after a lock call that succeeded.
 */
#include "test_keyring.h"

#define SECRET_API_SUBJECT_TO_CHANGE  // the encoding of a secret for the service's session
#include <libsecret/secret.h>

#include <string>

namespace {

// The password scripts/with-keyring.sh gives the test keyring.
constexpr char kKeyringPassword[] = "fenlow-test";

// The service with an open session, and the default collection's object path.
struct DefaultCollection {
    SecretService* service = nullptr;
    std::string path;

    DefaultCollection() {
        GError* error = nullptr;
        // The open session is needed later, when unlock encodes the password for it.
        service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
        if (error) {
            ADD_FAILURE() << "Secret Service: " << error->message;
            g_error_free(error);
            return;
        }
        SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                        SECRET_COLLECTION_NONE, nullptr, &error);
        // A missing default alias gives a null collection without an error, so both are tested.
        // Returning here still completes the construction, so the destructor releases the service.
        if (error || !collection) {
            ADD_FAILURE() << "default collection: " << (error ? error->message : "none");
            if (error) g_error_free(error);
            return;
        }
        // The path belongs to the proxy, so it is copied before the proxy is released.
        path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection));
        g_object_unref(collection);
    }
    ~DefaultCollection() {
        if (service) g_object_unref(service);
    }

    // A method of the Secret Service's root object; false (and a failure) when it fails.
    bool call(const char* interface, const char* method, GVariant* arguments) const {
        GError* error = nullptr;
        // The call takes over the floating arguments, so they are not released here; the result is
        // ours to release.
        GVariant* result = g_dbus_connection_call_sync(
            g_dbus_proxy_get_connection(G_DBUS_PROXY(service)), "org.freedesktop.secrets", "/org/freedesktop/secrets",
            interface, method, arguments, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        if (error) {
            ADD_FAILURE() << method << ": " << error->message;
            g_error_free(error);
            return false;
        }
        g_variant_unref(result);
        return true;
    }
};

}  // namespace

LockedTestKeyring::LockedTestKeyring() {
    DefaultCollection collection;
    if (collection.path.empty()) return;
    const char* objects[] = {collection.path.c_str()};
    locked_ = collection.call("org.freedesktop.Secret.Service", "Lock",
                              g_variant_new("(@ao)", g_variant_new_objv(objects, 1)));
}

LockedTestKeyring::~LockedTestKeyring() { unlock(); }

void LockedTestKeyring::unlock() {
    if (!locked_) return;
    // Cleared before the attempt, so that the destructor does not try again after an explicit
    // unlock, even one that failed.
    locked_ = false;
    DefaultCollection collection;
    if (collection.path.empty()) return;
    // gnome-keyring's own unlock with the password, which needs no prompt.
    SecretValue* password = secret_value_new(kKeyringPassword, -1, "text/plain");
    // The encoded secret is bound to this service's session, so it must be sent through the same
    // collection object that encoded it.
    GVariant* secret = secret_service_encode_dbus_secret(collection.service, password);
    secret_value_unref(password);
    collection.call("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
                    g_variant_new("(o@(oayays))", collection.path.c_str(), secret));
}
