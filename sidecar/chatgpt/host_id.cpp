/*
 * Reuses the stored identifier, and otherwise saves a new one before returning it, so that later
 * calls can give the same value.
 */
#include "chatgpt/host_id.h"

#include "host/host_error.h"
#include "host/keychain_store.h"
#include "platform/secure_random.h"

namespace {
constexpr const char* kHostIDItem = "chatgpt-host-id";
}

std::string chatgptHostID() {
    try {
        return keychainRead(kHostIDItem);
    } catch (const HostError&) {
    }
    const std::string hostID = "urn:uuid:" + sidecar_platform::randomUUIDString();
    keychainSave(kHostIDItem, hostID);
    return hostID;
}
