#pragma once

// A throw-away profile folder whose sidecar-settings.json points the sidecar
// at a FakeAuthServer, with a "browser": the openURLCommand is a small script
// that records the URL it is given, asks the fake server for the
// authorization page and requests the loopback callback address it redirects
// to, as a browser would. Keychain items of the profile are read and written
// from the test process through the sidecar's own keychain store.

#include "fake_auth_server.h"
#include "sidecar_process.h"
#include "test_keyring.h"
#include "test_profile.h"

#include "host/host_state.h"
#include "host/keychain_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

class ChatGPTProfile {
public:
    explicit ChatGPTProfile(const FakeAuthServer& server) : profile_(nullptr), folder_(profile_.folder()) {
        writeBrowser(server);
        nlohmann::json settings = server.settings();
        settings["openURLCommand"] = (folder_ / "browser.sh").string();
        profile_.writeSettings(settings);
    }

    std::string scope() const { return profile_.scope(); }
    std::unique_ptr<SidecarProcess> start() const { return profile_.start(); }
    nlohmann::json request(const nlohmann::json& request) const { return start()->request(request); }

    // The browser exits with this status before doing anything.
    void setBrowserExit(int status) const { std::ofstream(folder_ / "browser-exit") << status; }
    void replaceSettings(const nlohmann::json& settings) const { profile_.writeSettings(settings); }
    // The URL the browser was last given, if any.
    std::optional<std::string> openedURL() const { return file("opened-url"); }
    // The HTTP status and page the loopback listener answered the browser with.
    std::optional<std::string> callbackAnswer() const {
        for (int i = 0; i < 500; ++i) {
            if (auto answer = file("callback-answer"); answer && answer->find("\r\n\r\n") != std::string::npos)
                return answer;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }
    void forgetBrowserRun() const {
        std::filesystem::remove(folder_ / "opened-url");
        std::filesystem::remove(folder_ / "callback-answer");
    }

    // Keychain items of this profile, through the sidecar's keychain store.
    std::optional<std::string> item(const std::string& name) const {
        useScope();
        if (!keychainContains(name)) return std::nullopt;
        return keychainRead(name);
    }
    void setItem(const std::string& name, const std::string& value) const {
        useScope();
        keychainSave(name, value);
    }
    nlohmann::json registry() const {
        const std::optional<std::string> text = item("openai-chatgpt");
        return text ? nlohmann::json::parse(*text) : nlohmann::json::object();
    }
    void setRegistry(const nlohmann::json& registry) const { setItem("openai-chatgpt", registry.dump()); }

private:
    void useScope() const { profile_.useScope(); }

    std::optional<std::string> file(const char* name) const {
        std::ifstream in(folder_ / name, std::ios::binary);
        if (!in) return std::nullopt;
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    void writeBrowser(const FakeAuthServer& server) const {
        const std::string folder = folder_.string();
        const std::string script =
            "#!/bin/sh\n"
            "printf '%s' \"$1\" > '" +
            folder +
            "/opened-url'\n"
            "if [ -f '" +
            folder + "/browser-exit' ]; then exit \"$(cat '" + folder +
            "/browser-exit')\"; fi\n"
            "location=$(curl -s --noproxy '*' -o /dev/null -w '%{redirect_url}' --cacert '" +
            server.caBundlePath() + "' --connect-to auth.fenlow.test:443:127.0.0.1:" + std::to_string(server.port()) +
            " \"$1\")\n"
            "[ -n \"$location\" ] || exit 3\n"
            "curl -s --noproxy '*' -i -o '" +
            folder +
            "/callback-answer' \"$location\" &\n"
            "exit 0\n";
        const auto path = folder_ / "browser.sh";
        std::ofstream(path) << script;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }

    TestProfile profile_;
    const std::filesystem::path& folder_;
};
