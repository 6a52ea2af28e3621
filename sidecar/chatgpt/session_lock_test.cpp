// The ChatGPT session lock on real files of the user's temporary directory.

#include "chatgpt/session_lock.h"

#include "host/host_error.h"
#include "test_profile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A profile scope no other test or run shares.
std::string uniqueScope(const std::string& name) {
    // The process id separates parallel runs, the clock reading separates calls within one run.
    return "lock-test-" + name + "-" + std::to_string(getpid()) + "-" +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

TEST(ChatGPTSessionLockPath, IsNamedFromTheDigestOfTheScope) {
    const struct {
        std::string scope, digest;
    } cases[] = {
        {"default", "37a8eec1ce19687d132fe29051dca629d164e2c4958ba141d5f4133a33f0688f"},
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    };
    for (const auto& c : cases) {
        useProfileScope(c.scope);
        const std::string path = chatgptSessionLockPath();
        EXPECT_EQ(fs::path(path).filename(), "veleta-chatgpt-" + c.digest + ".lock");
        struct stat folder {};
        ASSERT_EQ(lstat(fs::path(path).parent_path().c_str(), &folder), 0);
        EXPECT_TRUE(S_ISDIR(folder.st_mode));
        EXPECT_EQ(folder.st_uid, geteuid());
        EXPECT_EQ(folder.st_mode & 0777, 0700u);
    }
}

TEST(ChatGPTSessionLock, PassesTheResultAndLeavesAnEmptyPrivateFile) {
    useProfileScope(uniqueScope("result"));
    EXPECT_EQ(withChatGPTSessionLock([](const ChatGPTSessionLock&) { return 42; }), 42);
    EXPECT_EQ(withChatGPTSessionLock([](const ChatGPTSessionLock&) { return std::string("again"); }), "again");
    const std::string path = chatgptSessionLockPath();
    struct stat file {};
    ASSERT_EQ(lstat(path.c_str(), &file), 0);
    EXPECT_TRUE(S_ISREG(file.st_mode));
    EXPECT_EQ(file.st_size, 0);
    EXPECT_EQ(file.st_mode & 077, 0u);
    fs::remove(path);
}

TEST(ChatGPTSessionLock, ExcludesASecondHolderUntilTheFirstEnds) {
    useProfileScope(uniqueScope("exclusion"));
    std::promise<void> firstHolds;
    std::atomic<bool> firstDone{false};
    std::thread first([&] {
        withChatGPTSessionLock([&](const ChatGPTSessionLock&) {
            firstHolds.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            firstDone = true;
            return 0;
        });
    });
    firstHolds.get_future().wait();
    const bool sawFirstDone = withChatGPTSessionLock([&](const ChatGPTSessionLock&) { return firstDone.load(); });
    first.join();
    EXPECT_TRUE(sawFirstDone);
    fs::remove(chatgptSessionLockPath());
}

TEST(ChatGPTSessionLock, ABodyThatThrowsReleasesTheLock) {
    useProfileScope(uniqueScope("throws"));
    EXPECT_THROW(withChatGPTSessionLock([](const ChatGPTSessionLock&) -> int { throw HostError("fallo del cuerpo"); }),
                 HostError);
    // Another descriptor of the same file gets the lock at once.
    auto next = std::async(std::launch::async,
                           [] { return withChatGPTSessionLock([](const ChatGPTSessionLock&) { return 1; }); });
    ASSERT_EQ(next.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(next.get(), 1);
    fs::remove(chatgptSessionLockPath());
}

TEST(ChatGPTSessionLock, RefusesASymbolicLinkAtTheLockPath) {
    useProfileScope(uniqueScope("symlink"));
    const std::string path = chatgptSessionLockPath();
    const fs::path target = fs::path(path).parent_path() / ("target-" + std::to_string(getpid()));
    fs::create_symlink(target, path);
    bool ran = false;
    try {
        withChatGPTSessionLock([&](const ChatGPTSessionLock&) { return ran = true; });
        ADD_FAILURE() << "the lock was taken through a symbolic link";
    } catch (const HostError& error) {
        EXPECT_EQ(error.message(), "No se ha podido proteger la sesión de ChatGPT.");
    }
    EXPECT_FALSE(ran);
    EXPECT_FALSE(fs::exists(target));
    fs::remove(path);
}

}  // namespace
