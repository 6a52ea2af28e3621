#pragma once

// Tests that need the Secret Service run only in the private keyring that
// scripts/with-keyring.sh starts and announces with FENLOW_TEST_KEYRING, so that
// they never read or write a user's own keyring.

#include <gtest/gtest.h>

#include <cstdlib>

inline bool inTestKeyring() { return std::getenv("FENLOW_TEST_KEYRING") != nullptr; }

#define REQUIRE_TEST_KEYRING()                                                 \
    do {                                                                       \
        if (!inTestKeyring()) GTEST_SKIP() << "needs scripts/with-keyring.sh"; \
    } while (0)

// Locks the test keyring's default collection over D-Bus for as long as it
// lives, and unlocks it again with the keyring's password (no prompt) when it
// ends or when unlock() is called. Fails the test when either step fails.
class LockedTestKeyring {
public:
    LockedTestKeyring();
    ~LockedTestKeyring();
    LockedTestKeyring(const LockedTestKeyring&) = delete;
    LockedTestKeyring& operator=(const LockedTestKeyring&) = delete;

    void unlock();

private:
    bool locked_ = false;
};
