#pragma once

// An in-process keychain backend with the contract of the Secret Service one,
// for unit tests: install it with platform::setKeychainBackend.

#include "platform/keychain.h"

#include <memory>

namespace platform {

std::unique_ptr<KeychainBackend> makeInMemoryKeychain();

}  // namespace platform
