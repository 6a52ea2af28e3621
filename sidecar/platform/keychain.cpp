/*
 * Holds the process's one keychain backend, creating the Secret Service one on first use.
 */
#include "platform/keychain.h"

namespace sidecar_platform {
namespace {

std::unique_ptr<KeychainBackend>& installedBackend() {
    static std::unique_ptr<KeychainBackend> backend;
    return backend;
}

}  // namespace

KeychainBackend& keychainBackend() {
    auto& backend = installedBackend();
    if (!backend) backend = makeSecretServiceKeychain();
    return *backend;
}

// Destroys the previous backend, ending references to it; null makes the next use create the
// default.
void setKeychainBackendForTesting(std::unique_ptr<KeychainBackend> backend) { installedBackend() = std::move(backend); }

}  // namespace sidecar_platform
