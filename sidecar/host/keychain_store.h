#pragma once

// The profile's keychain items: generic passwords of service keychainService
// whose account is profileScope, "|" and the item name. Values are UTF-8 text.
// Every query is rebuilt from the process-wide settings; nothing is cached.

#include "platform/keychain.h"

#include <string>
#include <string_view>

sidecar_platform::KeychainQuery keychainQuery(std::string_view name);

// The stored text. Throws HostError "No hay una clave disponible en el
// llavero. Vuelve a conectar la cuenta." on any failure, also when the bytes
// are not UTF-8.
std::string keychainRead(std::string_view name);

// Creates or replaces the item. Throws HostError "No se ha podido actualizar la
// clave en el llavero." when the update is refused for a reason other than a
// missing item, "macOS no ha permitido guardar la clave en el llavero." when
// the add is refused.
void keychainSave(std::string_view name, const std::string& value);

// Presence test: true exactly when the item exists. Never throws.
bool keychainContains(std::string_view name);

// Deletes the item. True when it is gone (deleted or never there); false on
// any other status, which the caller reports with its own sentence.
bool keychainDelete(std::string_view name);
