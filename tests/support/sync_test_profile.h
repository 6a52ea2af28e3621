#pragma once

// Unit-test surroundings of the sync actions: a fresh profile folder path (not
// yet created, inside a test profile) as profileScope, an in-memory keychain,
// and a helper that returns the sentence a call fails with.

#include "host_error_sentence.h"
#include "in_memory_keychain.h"
#include "platform/keychain.h"
#include "test_profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

// True when text has the shape: "9" stands for a decimal digit, "X" for an
// upper-case hexadecimal digit, every other character for itself.
inline bool matchesShape(std::string_view text, std::string_view shape) {
    if (text.size() != shape.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool digit = c >= '0' && c <= '9';
        if (shape[i] == '9' ? !digit : shape[i] == 'X' ? !(digit || (c >= 'A' && c <= 'F')) : c != shape[i])
            return false;
    }
    return true;
}

class SyncTestProfile : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = root_.folder() / "profiles" / "work";
        useProfileScope(folder_.string());
        sidecar_platform::setKeychainBackendForTesting(sidecar_platform::makeInMemoryKeychain());
    }

    const std::filesystem::path& folder() const { return folder_; }

    static std::string failureOf(const std::function<void()>& call) { return hostErrorSentence(call); }

private:
    TestProfile root_{nullptr};
    std::filesystem::path folder_;
};
