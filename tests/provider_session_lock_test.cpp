// The ChatGPT session lock between sidecar processes: OpenAI requests of one
// profile run one after another, other profiles and providers are not held.

#include "provider_profile.h"

#include "chatgpt/session_lock.h"
#include "host/host_state.h"

#include <chrono>
#include <filesystem>
#include <csignal>
#include <future>
#include <thread>

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

const Json kOpenAIListing = Json{{"action", "models"}, {"provider", "openai"}};

// The lock file the sidecar uses for a profile scope.
std::string lockPathOf(const std::string& scope) {
    profileScope = scope;
    return chatgptSessionLockPath();
}

// Waits until the fake provider has received count requests.
bool waitForRequests(const FakeProvider& provider, std::size_t count) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (provider.requests().size() < count) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class ProviderSessionLock : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_TEST_KEYRING();
        auto sidecar = profile_.start();
        ASSERT_EQ(sidecar->request(Json{{"action", "connect"}, {"provider", "openai"}, {"key", "sk-openai-0123456789"}})
                      ["connected"],
                  true);
        ASSERT_EQ(sidecar->request(Json{{"action", "connect"}, {"provider", "anthropic"}, {"key", "sk-ant-0123456789"}})
                      ["connected"],
                  true);
    }

    FakeProvider provider_;
    TestProfile profile_{providerSettings(provider_.baseURL())};
};

TEST_F(ProviderSessionLock, SecondProcessOfAProfileStartsOnlyAfterTheFirstReplied) {
    const std::size_t before = provider_.requests().size();
    provider_.setAnswerDelay(std::chrono::milliseconds(600));
    auto first = profile_.start();
    auto second = profile_.start();

    first->send(kOpenAIListing);
    ASSERT_TRUE(waitForRequests(provider_, before + 1));
    auto secondReply = std::async(std::launch::async, [&] { return second->request(kOpenAIListing); });
    const Json firstReply = *first->readMessage();
    const Clock::time_point firstReplied = Clock::now();
    EXPECT_EQ(firstReply["models"].size(), 2u);
    EXPECT_EQ(secondReply.get()["models"].size(), 2u);

    const auto requests = provider_.requests();
    ASSERT_EQ(requests.size(), before + 2);
    // The second request reached the provider only once the first had replied.
    EXPECT_GE(requests.back().arrived, firstReplied - std::chrono::milliseconds(50));
    EXPECT_GE(requests.back().arrived - requests[before].arrived, std::chrono::milliseconds(550));
}

TEST_F(ProviderSessionLock, OtherProfilesAndProvidersAreNotHeld) {
    TestProfile other(providerSettings(provider_.baseURL()));
    {
        auto sidecar = other.start();
        sidecar->request(Json{{"action", "connect"}, {"provider", "openai"}, {"key", "sk-openai-0123456789"}});
    }
    const std::size_t before = provider_.requests().size();
    provider_.setAnswerDelay(std::chrono::milliseconds(600));
    auto first = profile_.start();
    auto otherProfile = other.start();
    auto sameProfile = profile_.start();

    first->send(kOpenAIListing);
    ASSERT_TRUE(waitForRequests(provider_, before + 1));
    otherProfile->send(kOpenAIListing);
    sameProfile->send(Json{{"action", "models"}, {"provider", "anthropic"}});
    // Both reach the provider while the first is still held there.
    EXPECT_TRUE(waitForRequests(provider_, before + 3));
    const auto requests = provider_.requests();
    EXPECT_LT(requests.back().arrived - requests[before].arrived, std::chrono::milliseconds(500));
    for (auto* sidecar : {first.get(), otherProfile.get(), sameProfile.get()})
        EXPECT_EQ((*sidecar->readMessage())["models"].size(), 2u);
}

TEST_F(ProviderSessionLock, AKilledHolderLeavesNoLockBehind) {
    const std::size_t before = provider_.requests().size();
    provider_.setAnswerDelay(std::chrono::milliseconds(3000));
    auto killed = profile_.start();
    killed->send(kOpenAIListing);
    ASSERT_TRUE(waitForRequests(provider_, before + 1));
    kill(killed->pid(), SIGKILL);
    EXPECT_EQ(killed->waitForExit(), -1);

    provider_.setAnswerDelay(std::chrono::milliseconds(0));
    auto next = profile_.start();
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(next->request(kOpenAIListing)["models"].size(), 2u);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500));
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
