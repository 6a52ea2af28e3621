#include "host/keychain_store.h"

#include "host/host_error.h"
#include "host/host_state.h"
#include "host/unicode_text.h"

platform::KeychainQuery keychainQuery(std::string_view name) {
    platform::KeychainQuery query;
    query.service = keychainService;
    query.account = profileScope + "|" + std::string(name);
    return query;
}

std::string keychainRead(std::string_view name) {
    platform::KeychainQuery query = keychainQuery(name);
    query.returnData = true;
    std::optional<std::string> data;
    platform::OSStatus status = platform::SecItemCopyMatching(query, &data);
    if (status != platform::errSecSuccess || !data || !isValidUTF8(*data))
        throw HostError("No hay una clave disponible en el llavero. Vuelve a conectar la cuenta.");
    return *data;
}

void keychainSave(std::string_view name, const std::string& value) {
    platform::KeychainQuery query = keychainQuery(name);
    platform::OSStatus status = platform::SecItemUpdate(query, value);
    if (status == platform::errSecSuccess) return;
    if (status != platform::errSecItemNotFound)
        throw HostError("No se ha podido actualizar la clave en el llavero.");

    platform::KeychainItem item{query.service, query.account, value, /*accessibleWhenUnlockedThisDeviceOnly=*/true};
    if (platform::SecItemAdd(item) != platform::errSecSuccess)
        throw HostError("macOS no ha permitido guardar la clave en el llavero.");
}

bool keychainContains(std::string_view name) {
    return platform::SecItemCopyMatching(keychainQuery(name), nullptr) == platform::errSecSuccess;
}

bool keychainDelete(std::string_view name) {
    platform::OSStatus status = platform::SecItemDelete(keychainQuery(name));
    return status == platform::errSecSuccess || status == platform::errSecItemNotFound;
}
