#include "host/settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace {

std::string writeTemporary(const std::string& text) {
    std::string path = ::testing::TempDir() + "settings-" + std::to_string(::getpid()) + ".json";
    std::ofstream(path) << text;
    return path;
}

}  // namespace

TEST(Settings, FileOverridesKnownKeysOfTheRightType) {
    std::string path = writeTemporary(R"({"openaiBaseURL":"http://127.0.0.1:9","geminiBaseURL":5,
        "connectTo":["a:443:127.0.0.1:8443",7],"unknown":true,"caBundle":"/tmp/ca.pem"})");
    Settings loaded = loadSettings(path);
    std::remove(path.c_str());
    EXPECT_EQ(loaded.openaiBaseURL, "http://127.0.0.1:9");
    EXPECT_EQ(loaded.geminiBaseURL, Settings{}.geminiBaseURL);
    EXPECT_EQ(loaded.connectTo, std::vector<std::string>{"a:443:127.0.0.1:8443"});
    EXPECT_EQ(loaded.caBundle, "/tmp/ca.pem");
    EXPECT_EQ(loaded.anthropicBaseURL, "https://api.anthropic.com");
}

TEST(Settings, MissingOrBrokenFilesLeaveTheDefaults) {
    EXPECT_EQ(loadSettings("/nonexistent/sidecar-settings.json").openaiBaseURL, "https://api.openai.com");
    for (const char* text : {"not json", "[1]", "{\"openaiBaseURL\":"}) {
        std::string path = writeTemporary(text);
        EXPECT_EQ(loadSettings(path).openaiBaseURL, "https://api.openai.com") << text;
        std::remove(path.c_str());
    }
}
