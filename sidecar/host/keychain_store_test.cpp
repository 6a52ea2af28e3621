// One contract for both keychain backends: the in-memory one and the Secret
// Service (run under a private D-Bus session with gnome-keyring).

#include "host/keychain_store.h"
#include "in_memory_keychain.h"

#include "host/host_error.h"
#include "host/host_state.h"
#include "host_error_sentence.h"
#include "test_keyring.h"
#include "test_profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <unistd.h>

namespace {

// A missing item, a locked keychain and bytes that are not UTF-8 must all produce this one
// sentence.
const std::string kReadSentence = "No hay una clave disponible en el llavero. Vuelve a conectar la cuenta.";

// Runs every contract test once per backend; the test parameter names the backend that SetUp
// installs for the whole process. lock() and unlock() hide how each backend is locked, so the test
// bodies are the same for both.
class KeychainContract : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (GetParam() == "secret-service") {
            if (!inTestKeyring()) GTEST_SKIP() << "needs scripts/with-keyring.sh";
            sidecar_platform::setKeychainBackendForTesting(sidecar_platform::makeSecretServiceKeychain());
        } else {
            auto memory = std::make_unique<sidecar_platform::InMemoryKeychain>();
            // The plain pointer is taken before the move, because memory is empty afterwards and
            // setLocked is still needed later.
            memory_ = memory.get();
            sidecar_platform::setKeychainBackendForTesting(std::move(memory));
        }
        // A scope of its own per test, so runs never see each other's items.
        useProfileScope("contract-" + std::to_string(::getpid()) + "-" +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override {
        // Unlocking comes first: a locked keychain refuses to delete an existing item, so a test
        // that stopped while locked would leave its items behind. Names that were never saved do
        // no harm, since deleting a missing item counts as done.
        unlock();
        for (const char* name : {"openai", "anthropic", "raw"}) keychainDelete(name);
    }

    // Locks the backend's keychain (the Secret Service's default collection)
    // until unlock().
    void lock() {
        // memory_ is set only for the in-memory backend, so it also tells which kind of lock to
        // use.
        if (memory_) {
            memory_->setLocked(true);
        } else {
            lockedKeyring_.emplace();
        }
    }
    void unlock() {
        if (memory_) {
            memory_->setLocked(false);
        } else {
            // Resetting an empty optional does nothing, so a test may call unlock() itself and
            // TearDown may call it again.
            lockedKeyring_.reset();
        }
    }

private:
    // Not owned; null when the Secret Service is under test.
    sidecar_platform::InMemoryKeychain* memory_ = nullptr;
    std::optional<LockedTestKeyring> lockedKeyring_;
};

}  // namespace

TEST_P(KeychainContract, SavesReplacesAndReadsText) {
    EXPECT_FALSE(keychainContains("openai"));
    keychainSave("openai", "sk-first");
    EXPECT_TRUE(keychainContains("openai"));
    EXPECT_EQ(keychainRead("openai"), "sk-first");
    // The item exists by now, so this save replaces it. The ñ takes two bytes in UTF-8 and must
    // come back unchanged.
    keychainSave("openai", "sk-second ñ");
    EXPECT_EQ(keychainRead("openai"), "sk-second ñ");
    EXPECT_FALSE(keychainContains("anthropic"));
}

TEST_P(KeychainContract, MissingAndNonUTF8ItemsReadAsTheSameFailure) {
    EXPECT_EQ(hostErrorSentence([] { keychainRead("openai"); }), kReadSentence);
    sidecar_platform::KeychainQuery query = keychainQuery("raw");
    // Added directly through the platform call, under the service and account that keychainRead
    // will look up. The byte 0xFF never occurs in UTF-8, so the stored value cannot be decoded.
    ASSERT_EQ(sidecar_platform::SecItemAdd({query.service, query.account, "ok\xff\xfe", true}),
              sidecar_platform::errSecSuccess);
    // Presence does not depend on the bytes: an item that cannot be read as text still exists.
    EXPECT_TRUE(keychainContains("raw"));
    EXPECT_EQ(hostErrorSentence([] { keychainRead("raw"); }), kReadSentence);
}

TEST_P(KeychainContract, DeletingCountsAMissingItemAsDone) {
    EXPECT_TRUE(keychainDelete("anthropic"));
    keychainSave("anthropic", "key");
    EXPECT_TRUE(keychainDelete("anthropic"));
    EXPECT_FALSE(keychainContains("anthropic"));
}

// A locked keychain changes nothing, and says so: a delete, an update or an
// add that did not happen is a failure, never "not found" or done.
TEST_P(KeychainContract, ALockedKeyringRemovesAndChangesNothing) {
    keychainSave("openai", "sk-kept");
    lock();
    EXPECT_FALSE(keychainDelete("openai"));
    // The two saves fail at different steps. "openai" is stored, so its update is refused;
    // "anthropic" is not, so the update finds no item and it is the add that is refused.
    EXPECT_EQ(hostErrorSentence([] { keychainSave("openai", "sk-new"); }),
              "No se ha podido actualizar la clave en el llavero.");
    EXPECT_EQ(hostErrorSentence([] { keychainSave("anthropic", "sk-new"); }),
              "macOS no ha permitido guardar la clave en el llavero.");
    EXPECT_EQ(hostErrorSentence([] { keychainRead("openai"); }), kReadSentence);
    // While locked, the presence test answers false even for a stored item; the read after
    // unlock() shows that it was there all along.
    EXPECT_FALSE(keychainContains("openai"));
    EXPECT_TRUE(keychainDelete("raw"));  // nothing to remove
    unlock();
    // The old value proves that neither the refused delete nor the refused update took effect.
    EXPECT_EQ(keychainRead("openai"), "sk-kept");
    EXPECT_FALSE(keychainContains("anthropic"));
}

TEST_P(KeychainContract, ProfileScopesNeverSeeEachOthersItems) {
    // A copy, not a reference: useProfileScope changes profileScope, and both derived scopes and
    // the final restore need the starting value.
    const std::string base = profileScope;
    useProfileScope(base + "-a");
    keychainSave("openai", "key-a");
    useProfileScope(base + "-b");
    EXPECT_FALSE(keychainContains("openai"));
    keychainSave("openai", "key-b");
    useProfileScope(base + "-a");
    EXPECT_EQ(keychainRead("openai"), "key-a");
    // TearDown deletes only under the base scope, so the items of the "-a" and "-b" scopes have to
    // be removed here.
    keychainDelete("openai");
    useProfileScope(base + "-b");
    EXPECT_EQ(keychainRead("openai"), "key-b");
    keychainDelete("openai");
    useProfileScope(base);
}

// The name generator is needed because GoogleTest allows no hyphen in a test name, and both
// parameters contain one.
INSTANTIATE_TEST_SUITE_P(Backends, KeychainContract, ::testing::Values("in-memory", "secret-service"),
                         [](const auto& info) { return info.param == "in-memory" ? "InMemory" : "SecretService"; });

TEST(KeychainQuery, AccountIsScopeBarName) {
    useProfileScope("default");
    EXPECT_EQ(keychainQuery("openai").account, "default|openai");
    EXPECT_EQ(keychainQuery("openai").service, "dev.veleta.ai.integrated");
    useProfileScope("");
    // An empty scope keeps the bar, so the account is "|openai" and not "openai".
    EXPECT_EQ(keychainQuery("openai").account, "|openai");
}

namespace {

// A keychain whose update fails with a status of its own choosing, counting adds.
class RefusingKeychain final : public sidecar_platform::KeychainBackend {
public:
    RefusingKeychain(sidecar_platform::OSStatus updateStatus, sidecar_platform::OSStatus addStatus)
        : updateStatus_(updateStatus), addStatus_(addStatus) {}
    sidecar_platform::OSStatus copyMatching(const sidecar_platform::KeychainQuery&,
                                            std::optional<std::string>*) override {
        return sidecar_platform::errSecItemNotFound;
    }
    sidecar_platform::OSStatus update(const sidecar_platform::KeychainQuery&, const std::string&) override {
        return updateStatus_;
    }
    // The item is counted and kept even when addStatus_ refuses it, so a test can inspect what
    // keychainSave tried to store.
    sidecar_platform::OSStatus add(const sidecar_platform::KeychainItem& item) override {
        ++adds;
        lastAdded = item;
        return addStatus_;
    }
    sidecar_platform::OSStatus remove(const sidecar_platform::KeychainQuery&) override {
        // Neither success nor "not found", so keychainDelete has to report false.
        return sidecar_platform::errSecNotAvailable;
    }

    int adds = 0;
    sidecar_platform::KeychainItem lastAdded;

private:
    sidecar_platform::OSStatus updateStatus_, addStatus_;
};

}  // namespace

TEST(KeychainSave, UpdateRefusalNeverAddsAndAddsAreDeviceOnly) {
    useProfileScope("default");
    // First case: the update fails for a reason other than a missing item. keychainSave must stop
    // there, even though this backend would accept an add.
    auto refusing =
        std::make_unique<RefusingKeychain>(sidecar_platform::errSecNotAvailable, sidecar_platform::errSecSuccess);
    RefusingKeychain* keychain = refusing.get();
    sidecar_platform::setKeychainBackendForTesting(std::move(refusing));
    EXPECT_EQ(hostErrorSentence([] { keychainSave("openai", "k"); }),
              "No se ha podido actualizar la clave en el llavero.");
    EXPECT_EQ(keychain->adds, 0);
    EXPECT_FALSE(keychainDelete("openai"));

    // Second case: the update reports a missing item, so exactly one add must follow, and its
    // refusal gives the other sentence.
    auto missing =
        std::make_unique<RefusingKeychain>(sidecar_platform::errSecItemNotFound, sidecar_platform::errSecNotAvailable);
    keychain = missing.get();
    sidecar_platform::setKeychainBackendForTesting(std::move(missing));
    EXPECT_EQ(hostErrorSentence([] { keychainSave("openai", "k"); }),
              "macOS no ha permitido guardar la clave en el llavero.");
    EXPECT_EQ(keychain->adds, 1);
    EXPECT_TRUE(keychain->lastAdded.accessibleWhenUnlockedThisDeviceOnly);
    EXPECT_EQ(keychain->lastAdded.account, "default|openai");
    EXPECT_EQ(keychain->lastAdded.valueData, "k");
    // The backend is process-wide, so the refusing one must not stay installed for tests that run
    // later.
    sidecar_platform::setKeychainBackendForTesting(sidecar_platform::makeInMemoryKeychain());
}
