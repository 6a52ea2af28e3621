// The ChatGPT session lock between sidecar processes: OpenAI requests of one
// profile run one after another, other profiles and providers are not held.

#include "provider_profile.h"

#include "chatgpt/session_lock.h"
#include "host/host_state.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

using Json = nlohmann::json;

namespace {

const Json kOpenAIListing = Json{{"action", "models"}, {"provider", "openai"}};

// The lock file the sidecar uses for a profile scope.
std::string lockPathOf(const std::string& scope) {
    profileScope = scope;
    return chatgptSessionLockPath();
}

// Whether the kernel lists process pid as waiting for a lock on the file at
// path. Waiting entries of /proc/locks read "N: -> FLOCK ADVISORY WRITE pid
// major:minor:inode start end".
bool waitsForLock(pid_t pid, const std::string& path) {
    struct stat file {};
    if (stat(path.c_str(), &file) != 0) return false;
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, arrow, type, mode, access, owner, device;
        fields >> number >> arrow >> type >> mode >> access >> owner >> device;
        if (arrow != "->" || owner != std::to_string(pid)) continue;
        if (device.substr(device.rfind(':') + 1) == std::to_string(file.st_ino)) return true;
    }
    return false;
}

// Waits until process pid waits for the lock at path; false after ten
// seconds, a guard against hanging.
bool waitUntilWaitingForLock(pid_t pid, const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!waitsForLock(pid, path)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The provider's events from index first on.
std::vector<FakeProviderEvent> eventsSince(const FakeProvider& provider, std::size_t first) {
    const auto events = provider.events();
    return {events.begin() + static_cast<std::ptrdiff_t>(first), events.end()};
}

class ProviderSessionLock : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_TEST_KEYRING();
        auto sidecar = profile_.start();
        ASSERT_EQ(sidecar->request(Json{
                      {"action", "connect"}, {"provider", "openai"}, {"key", "sk-openai-0123456789"}})["connected"],
                  true);
        ASSERT_EQ(sidecar->request(Json{
                      {"action", "connect"}, {"provider", "anthropic"}, {"key", "sk-ant-0123456789"}})["connected"],
                  true);
    }

    FakeProvider provider_;
    TestProfile profile_{providerSettings(provider_.baseURL())};
};

TEST_F(ProviderSessionLock, SecondProcessOfAProfileStartsOnlyAfterTheFirstReplied) {
    const std::size_t before = provider_.requests().size();
    const std::size_t eventsBefore = provider_.events().size();
    provider_.closeGate();
    auto first = profile_.start();
    auto second = profile_.start();

    first->send(kOpenAIListing);
    ASSERT_TRUE(provider_.waitForRequests(before + 1));
    second->send(kOpenAIListing);
    ASSERT_TRUE(waitUntilWaitingForLock(second->pid(), lockPathOf(profile_.scope())));
    provider_.openGate();
    EXPECT_EQ((*first->readMessage())["models"].size(), 2u);
    EXPECT_EQ((*second->readMessage())["models"].size(), 2u);

    // The second request reached the provider only once the first answer was let out.
    EXPECT_EQ(eventsSince(provider_, eventsBefore),
              (std::vector<FakeProviderEvent>{{FakeProviderEvent::arrived, before},
                                              {FakeProviderEvent::released, before},
                                              {FakeProviderEvent::arrived, before + 1},
                                              {FakeProviderEvent::released, before + 1}}));
}

TEST_F(ProviderSessionLock, OtherProfilesAndProvidersAreNotHeld) {
    TestProfile other(providerSettings(provider_.baseURL()));
    {
        auto sidecar = other.start();
        sidecar->request(Json{{"action", "connect"}, {"provider", "openai"}, {"key", "sk-openai-0123456789"}});
    }
    const std::size_t before = provider_.requests().size();
    provider_.closeGate();
    auto first = profile_.start();
    auto otherProfile = other.start();
    auto sameProfile = profile_.start();

    first->send(kOpenAIListing);
    ASSERT_TRUE(provider_.waitForRequests(before + 1));
    otherProfile->send(kOpenAIListing);
    sameProfile->send(Json{{"action", "models"}, {"provider", "anthropic"}});
    // Both reach the provider while the first is still held at the gate.
    EXPECT_TRUE(provider_.waitForRequests(before + 3));
    provider_.openGate();
    for (auto* sidecar : {first.get(), otherProfile.get(), sameProfile.get()})
        EXPECT_EQ((*sidecar->readMessage())["models"].size(), 2u);
}

TEST_F(ProviderSessionLock, AKilledHolderLeavesNoLockBehind) {
    const std::size_t before = provider_.requests().size();
    provider_.closeGate();
    auto killed = profile_.start();
    killed->send(kOpenAIListing);
    ASSERT_TRUE(provider_.waitForRequests(before + 1));
    kill(killed->pid(), SIGKILL);
    EXPECT_EQ(killed->waitForExit(), -1);

    // The answer the killed holder waited for goes nowhere; the next process is served.
    provider_.openGate();
    auto next = profile_.start();
    EXPECT_EQ(next->request(kOpenAIListing)["models"].size(), 2u);
    EXPECT_EQ(provider_.requests().size(), before + 2);
}

TEST_F(ProviderSessionLock, ASymbolicLinkAtTheLockPathIsRefused) {
    const std::string path = lockPathOf(profile_.scope());
    ASSERT_FALSE(path.empty());
    std::filesystem::remove(path);
    const std::filesystem::path target = std::filesystem::path(path).parent_path() / "lock-link-target";
    std::filesystem::create_symlink(target, path);

    auto sidecar = profile_.start();
    const std::size_t before = provider_.requests().size();
    const Json refused = Json::parse(R"({"error":"No se ha podido proteger la sesión de ChatGPT."})");
    EXPECT_EQ(sidecar->request(kOpenAIListing), refused);
    EXPECT_EQ(sidecar->request(Json{{"action", "status"}, {"provider", "openai"}}), refused);
    EXPECT_EQ(provider_.requests().size(), before);
    EXPECT_FALSE(std::filesystem::exists(target));
    // Requests that do not take the lock are served.
    EXPECT_EQ(sidecar->request(Json{{"action", "status"}})["connected"].size(), 2u);
    EXPECT_EQ(sidecar->request(Json{{"action", "models"}, {"provider", "anthropic"}})["models"].size(), 2u);
    std::filesystem::remove(path);
}

}  // namespace
