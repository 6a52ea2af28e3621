/*
 * Stores named text values in the keychain, one item for each name within a profile. Every
 * operation builds its query in keychainQuery, so a value can be found again only under the same
 * profileScope. Reading and saving report failure by throwing HostError, while looking up and
 * deleting answer with a bool.
 */
#include "host/keychain_store.h"

#include "host/host_error.h"
#include "host/host_state.h"
#include "host/unicode_text.h"

sidecar_platform::KeychainQuery keychainQuery(std::string_view name) {
    sidecar_platform::KeychainQuery query;
    query.service = keychainService;
    query.account = profileScope + "|" + std::string(name);
    return query;
}

std::string keychainRead(std::string_view name) {
    sidecar_platform::KeychainQuery query = keychainQuery(name);
    query.returnData = true;
    std::optional<std::string> data;
    sidecar_platform::OSStatus status = sidecar_platform::SecItemCopyMatching(query, &data);
    // Bytes that aren't valid UTF-8 are treated like a missing item.
    if (status != sidecar_platform::errSecSuccess || !data || !isValidUTF8(*data))
        throw HostError("No hay una clave disponible en el llavero. Vuelve a conectar la cuenta.");
    return *data;
}

void keychainSave(std::string_view name, const std::string& value) {
    sidecar_platform::KeychainQuery query = keychainQuery(name);
    sidecar_platform::OSStatus status = sidecar_platform::SecItemUpdate(query, value);
    if (status == sidecar_platform::errSecSuccess) return;
    // Only a missing item leads on to the add below; any other failure throws.
    if (status != sidecar_platform::errSecItemNotFound)
        throw HostError("No se ha podido actualizar la clave en el llavero.");

    sidecar_platform::KeychainItem item{query.service, query.account, value,
                                        /*accessibleWhenUnlockedThisDeviceOnly=*/true};
    if (sidecar_platform::SecItemAdd(item) != sidecar_platform::errSecSuccess)
        throw HostError("macOS no ha permitido guardar la clave en el llavero.");
}

bool keychainContains(std::string_view name) {
    // No data is requested, just the status.
    return sidecar_platform::SecItemCopyMatching(keychainQuery(name), nullptr) == sidecar_platform::errSecSuccess;
}

bool keychainDelete(std::string_view name) {
    sidecar_platform::OSStatus status = sidecar_platform::SecItemDelete(keychainQuery(name));
    // An item that was already absent counts as deleted, so repeating a delete succeeds.
    return status == sidecar_platform::errSecSuccess || status == sidecar_platform::errSecItemNotFound;
}
