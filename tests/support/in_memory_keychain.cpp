// An in-process keychain with the same contract as the Secret Service one,
// for unit tests.

#include "in_memory_keychain.h"

#include <map>
#include <utility>

namespace sidecar_platform {
namespace {

class InMemoryKeychain final : public KeychainBackend {
public:
    OSStatus copyMatching(const KeychainQuery& query, std::optional<std::string>* data) override {
        auto it = items_.find(key(query));
        if (it == items_.end()) return errSecItemNotFound;
        if (query.returnData && data) *data = it->second.valueData;
        return errSecSuccess;
    }

    OSStatus update(const KeychainQuery& query, const std::string& valueData) override {
        auto it = items_.find(key(query));
        if (it == items_.end()) return errSecItemNotFound;
        it->second.valueData = valueData;
        return errSecSuccess;
    }

    OSStatus add(const KeychainItem& item) override {
        auto [it, inserted] = items_.emplace(std::make_pair(item.service, item.account), item);
        return inserted ? errSecSuccess : errSecNotAvailable;
    }

    OSStatus remove(const KeychainQuery& query) override {
        return items_.erase(key(query)) ? errSecSuccess : errSecItemNotFound;
    }

private:
    static std::pair<std::string, std::string> key(const KeychainQuery& query) {
        return {query.service, query.account};
    }

    std::map<std::pair<std::string, std::string>, KeychainItem> items_;
};

}  // namespace

std::unique_ptr<KeychainBackend> makeInMemoryKeychain() { return std::make_unique<InMemoryKeychain>(); }

}  // namespace sidecar_platform
