// An in-process keychain with the same contract as the Secret Service one,
// for unit tests.

#include "in_memory_keychain.h"

namespace sidecar_platform {
namespace {

std::pair<std::string, std::string> key(const KeychainQuery& query) { return {query.service, query.account}; }

}  // namespace

OSStatus InMemoryKeychain::copyMatching(const KeychainQuery& query, std::optional<std::string>* data) {
    auto it = items_.find(key(query));
    if (it == items_.end() || locked_) return errSecItemNotFound;
    if (query.returnData && data) *data = it->second.valueData;
    return errSecSuccess;
}

OSStatus InMemoryKeychain::update(const KeychainQuery& query, const std::string& valueData) {
    auto it = items_.find(key(query));
    if (it == items_.end()) return errSecItemNotFound;
    if (locked_) return errSecNotAvailable;
    it->second.valueData = valueData;
    return errSecSuccess;
}

OSStatus InMemoryKeychain::add(const KeychainItem& item) {
    if (locked_) return errSecNotAvailable;
    auto [it, inserted] = items_.emplace(std::make_pair(item.service, item.account), item);
    return inserted ? errSecSuccess : errSecNotAvailable;
}

OSStatus InMemoryKeychain::remove(const KeychainQuery& query) {
    auto it = items_.find(key(query));
    if (it == items_.end()) return errSecItemNotFound;
    if (locked_) return errSecNotAvailable;
    items_.erase(it);
    return errSecSuccess;
}

std::unique_ptr<KeychainBackend> makeInMemoryKeychain() { return std::make_unique<InMemoryKeychain>(); }

}  // namespace sidecar_platform
