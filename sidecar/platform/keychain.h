#pragma once

// Generic-password items kept in the user's keychain, identified by service
// and account: copy matching, update, add and delete, each answering
// errSecSuccess, errSecItemNotFound, or errSecNotAvailable for any other
// failure. While the keychain is locked its items are found by none of them,
// and update, add and remove of an item answer errSecNotAvailable: an item
// that was not removed is never reported as missing. The sidecar's keychain
// store calls only these; the backend behind
// them is libsecret (the Secret Service) in the real program and an in-memory
// store in unit tests.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace sidecar_platform {

using OSStatus = int32_t;
inline constexpr OSStatus errSecSuccess = 0;
inline constexpr OSStatus errSecItemNotFound = -25300;
// Any other failure of the backend (no service, locked, refused, or an
// item the backend cannot hold, such as a Secret Service attribute that is
// not UTF-8 text).
inline constexpr OSStatus errSecNotAvailable = -25291;

// A generic-password item is identified by its service and account only.
struct KeychainQuery {
    std::string service;
    std::string account;
    bool returnData = false;  // kSecReturnData
};

struct KeychainItem {
    std::string service;
    std::string account;
    std::string valueData;                              // kSecValueData: raw bytes
    bool accessibleWhenUnlockedThisDeviceOnly = false;  // kSecAttrAccessible
};

class KeychainBackend {
public:
    virtual ~KeychainBackend() = default;
    // On success with returnData, *data receives the item's bytes.
    virtual OSStatus copyMatching(const KeychainQuery& query, std::optional<std::string>* data) = 0;
    virtual OSStatus update(const KeychainQuery& query, const std::string& valueData) = 0;
    virtual OSStatus add(const KeychainItem& item) = 0;
    virtual OSStatus remove(const KeychainQuery& query) = 0;
};

// The backend in use: the Secret Service one unless a test installed another.
KeychainBackend& keychainBackend();
void setKeychainBackendForTesting(std::unique_ptr<KeychainBackend> backend);

std::unique_ptr<KeychainBackend> makeSecretServiceKeychain();

inline OSStatus SecItemCopyMatching(const KeychainQuery& query, std::optional<std::string>* result) {
    return keychainBackend().copyMatching(query, result);
}
inline OSStatus SecItemUpdate(const KeychainQuery& query, const std::string& valueData) {
    return keychainBackend().update(query, valueData);
}
inline OSStatus SecItemAdd(const KeychainItem& item) { return keychainBackend().add(item); }
inline OSStatus SecItemDelete(const KeychainQuery& query) { return keychainBackend().remove(query); }

}  // namespace sidecar_platform
