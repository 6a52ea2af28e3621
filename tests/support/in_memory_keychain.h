#pragma once

// An in-process keychain backend with the contract of the Secret Service one,
// for unit tests: install it with sidecar_platform::setKeychainBackendForTesting.

#include "platform/keychain.h"

#include <map>
#include <memory>
#include <string>
#include <utility>

namespace sidecar_platform {

class InMemoryKeychain final : public KeychainBackend {
public:
    OSStatus copyMatching(const KeychainQuery& query, std::optional<std::string>* data) override;
    OSStatus update(const KeychainQuery& query, const std::string& valueData) override;
    OSStatus add(const KeychainItem& item) override;
    OSStatus remove(const KeychainQuery& query) override;

    // Locks or unlocks the keychain, as locking the Secret Service's collection does.
    void setLocked(bool locked) { locked_ = locked; }

private:
    std::map<std::pair<std::string, std::string>, KeychainItem> items_;
    bool locked_ = false;
};

std::unique_ptr<KeychainBackend> makeInMemoryKeychain();

}  // namespace sidecar_platform
