#pragma once

// A throw-away profile folder whose sidecar-settings.json points every
// provider at a fake provider, and sidecar processes started on it.

#include "chatgpt/session_lock.h"
#include "fake_provider.h"
#include "host_state.h"
#include "sidecar_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

class ProviderProfile {
public:
    // Settings pointing the three providers at base (the fake provider).
    explicit ProviderProfile(const std::string& base) : ProviderProfile(nlohmann::json{
                                                            {"openaiBaseURL", base},
                                                            {"anthropicBaseURL", base},
                                                            {"geminiBaseURL", base}}) {}
    explicit ProviderProfile(const nlohmann::json& settings) {
        std::string pattern = (std::filesystem::temp_directory_path() / "provider-profile-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        folder_ = pattern;
        std::ofstream(folder_ / "sidecar-settings.json") << settings.dump();
    }
    // The profile's folder goes, and its session lock file, which the sidecar
    // never removes.
    ~ProviderProfile() {
        std::filesystem::remove_all(folder_);
        profileScope = scope();
        std::filesystem::remove(chatgptSessionLockPath());
    }
    ProviderProfile(const ProviderProfile&) = delete;
    ProviderProfile& operator=(const ProviderProfile&) = delete;

    std::string scope() const { return folder_.string(); }
    std::unique_ptr<SidecarProcess> start() const {
        return std::make_unique<SidecarProcess>(std::vector<std::string>{"--profile-scope=" + scope()});
    }

private:
    std::filesystem::path folder_;
};

// Keychain tests need the private Secret Service of scripts/with-keyring.sh.
#define REQUIRE_KEYRING()                                                                   \
    do {                                                                                    \
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs scripts/with-keyring.sh"; \
    } while (0)
