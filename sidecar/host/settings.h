#pragma once

// Addresses of outside services and the transport options a test or a
// self-hosted setup needs. The public defaults are compiled in; an optional
// "sidecar-settings.json" in the profile folder (profileFolder)
// overrides them key by key. The file is read on first use, never at start-up;
// unknown keys and values of the wrong type are ignored, and an unreadable file
// leaves the defaults. So does a file that someone other than the user could
// have written: one that is not the user's or is writable by group or others,
// or that lies in a folder that fails sidecar_platform::PrivateFolder::open, and so
// does the empty profile scope, which names no folder (profileFolder).
//
// Keys of the file, all strings unless said:
//   openaiBaseURL, anthropicBaseURL, geminiBaseURL  provider API bases (no path)
//   chatgptIssuerURL                                ChatGPT authorization server
//   webSearchURL                                    RSS web-search endpoint
//   accountServerURL                                default Fenlow account server
//   caBundle        a PEM file of extra certificate authorities to trust
//   connectTo       array of "HOST:PORT:CONNECT-HOST:CONNECT-PORT" overrides
//   openURLCommand  program that opens a URL in the user's browser

#include <filesystem>
#include <string>
#include <vector>

struct Settings {
    std::string openaiBaseURL = "https://api.openai.com";
    std::string anthropicBaseURL = "https://api.anthropic.com";
    std::string geminiBaseURL = "https://generativelanguage.googleapis.com";
    std::string chatgptIssuerURL = "https://auth.openai.com";
    std::string webSearchURL = "https://www.bing.com/search";
    std::string accountServerURL = "https://sync.fenlow.app";
    std::string caBundle;
    std::vector<std::string> connectTo;
    std::string openURLCommand = "xdg-open";
};

// The settings of this process, loaded from the profile folder on first call.
const Settings& settings();

// The settings file at path read over the defaults; settings() reads the
// profile's own this way.
Settings loadSettings(const std::filesystem::path& path);
