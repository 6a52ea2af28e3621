#pragma once

// A throw-away profile for a test: a new folder (its path is the profile
// scope) with the given sidecar-settings.json, and sidecar processes started
// on it. When it goes, it takes along the folder, the profile's session lock
// file (which the sidecar never removes) and, in the test keyring, every
// keychain item of the profile.

#include "sidecar_process.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>

// Makes scope the profile scope of the test process itself, as the sidecar's
// --profile-scope option does, for tests that call the sidecar's code directly.
void useProfileScope(const std::string& scope);

class TestProfile {
public:
    // settings null: no settings file. The folder's name ends in nameEnd (any
    // bytes), for tests of unusual scopes.
    explicit TestProfile(const nlohmann::json& settings = nlohmann::json::object(), const std::string& nameEnd = "");
    ~TestProfile();
    TestProfile(const TestProfile&) = delete;
    TestProfile& operator=(const TestProfile&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    std::string scope() const { return folder_.string(); }
    void writeSettings(const nlohmann::json& settings) const;

    std::unique_ptr<SidecarProcess> start() const;
    // useProfileScope(scope()).
    void useScope() const;

private:
    std::filesystem::path folder_;
};
