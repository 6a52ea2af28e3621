#pragma once

// An in-process keychain backend with the contract of the Secret Service one,
// for unit tests: install it with sidecar_platform::setKeychainBackendForTesting.

#include "platform/keychain.h"

#include <memory>

namespace sidecar_platform {

std::unique_ptr<KeychainBackend> makeInMemoryKeychain();

}  // namespace sidecar_platform
