#pragma once

// Tests that need the Secret Service run only in the private keyring that
// scripts/with-keyring.sh starts and announces with FENLOW_TEST_KEYRING, so that
// they never read or write a user's own keyring.

#include <gtest/gtest.h>

#include <cstdlib>

inline bool inTestKeyring() { return std::getenv("FENLOW_TEST_KEYRING") != nullptr; }

#define REQUIRE_TEST_KEYRING()                                                  \
    do {                                                                        \
        if (!inTestKeyring()) GTEST_SKIP() << "needs scripts/with-keyring.sh"; \
    } while (0)
