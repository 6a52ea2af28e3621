#include "host/settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A fresh private folder below the test's temporary folder.
class SettingsFolder {
public:
    // mkdtemp replaces the X's in place, so pattern holds the real path afterwards, and it creates
    // the folder with mode 0700. The mode of create_directory depends on the umask, hence the
    // explicit chmod of the inner folder. Two levels let a test change the folder above on its
    // own.
    SettingsFolder() {
        std::string pattern = ::testing::TempDir() + "settings-XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        std::filesystem::create_directory(root_ / "profile");
        ::chmod(folder().c_str(), 0700);
    }
    ~SettingsFolder() { std::filesystem::remove_all(root_); }
    // The destructor deletes the tree, so a copy would remove it while the other object still uses
    // it.
    SettingsFolder(const SettingsFolder&) = delete;
    SettingsFolder& operator=(const SettingsFolder&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path folder() const { return root_ / "profile"; }
    std::string write(const std::string& text) const {
        const std::filesystem::path path = folder() / "sidecar-settings.json";
        // The unnamed stream is closed at the end of this statement, so the text is in the file
        // before its mode is set and before a test loads it.
        std::ofstream(path) << text;
        ::chmod(path.c_str(), 0600);
        return path.string();
    }

private:
    std::filesystem::path root_;
};

std::string writeTemporary(const std::string& text) {
    // Static, so that the folder still exists when the caller uses the returned path. All calls
    // write the same file, each replacing the text of the one before.
    static SettingsFolder folder;
    return folder.write(text);
}

}  // namespace

TEST(Settings, FileOverridesKnownKeysOfTheRightType) {
    // One file mixes accepted and ignored values: a number for geminiBaseURL, a number inside
    // connectTo and an unknown key must not spoil the valid entries beside them.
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
    // "[1]" is valid JSON and fails only the object check, while the other two fail in the parser.
    for (const char* text : {"not json", "[1]", "{\"openaiBaseURL\":"}) {
        std::string path = writeTemporary(text);
        EXPECT_EQ(loadSettings(path).openaiBaseURL, "https://api.openai.com") << text;
        std::remove(path.c_str());
    }
}

// Someone who could write the file or its folder could send requests (and the
// sign-in password) to a server of their own: such a file is ignored. The
// tests run as root in CI, so "another user" is uid 65534.
TEST(Settings, AFileThatAnotherUserCouldHaveWrittenIsIgnored) {
    // The first row is the private setup, and the refused rows depart from it in one respect that
    // matters. "folder of another user" also has mode 0755, but the second row shows that this
    // mode alone is accepted, so the owner is what decides.
    const struct {
        const char* what;
        mode_t fileMode;
        mode_t folderMode;
        mode_t rootMode;
        bool otherOwnsFile;
        bool otherOwnsFolder;
        bool used;
    } cases[] = {
        {"private file and folders", 0600, 0700, 0700, false, false, true},
        {"readable by all", 0644, 0755, 0755, false, false, true},
        {"a sticky shared folder above", 0600, 0700, 01777, false, false, true},
        {"file writable by the group", 0660, 0700, 0700, false, false, false},
        {"file writable by others", 0602, 0700, 0700, false, false, false},
        {"folder writable by the group", 0600, 0770, 0700, false, false, false},
        {"folder writable by all", 0600, 0777, 0700, false, false, false},
        {"sticky folder writable by all", 0600, 01777, 0700, false, false, false},
        {"folder above writable by all", 0600, 0700, 0777, false, false, false},
        {"file of another user", 0600, 0700, 0700, true, false, false},
        {"folder of another user", 0600, 0755, 0700, false, true, false},
    };
    for (const auto& c : cases) {
        // A new folder for each row keeps modes and owners from carrying over.
        SettingsFolder folder;
        const std::string path = folder.write(R"({"accountServerURL":"https://sync.example.net"})");
        // Only root can give a file away; other users skip those rows.
        if ((c.otherOwnsFile || c.otherOwnsFolder) && ::geteuid() != 0) continue;
        if (c.otherOwnsFile) {
            ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        }
        if (c.otherOwnsFolder) {
            ASSERT_EQ(::chown(folder.folder().c_str(), 65534, 65534), 0);
        }
        ::chmod(path.c_str(), c.fileMode);
        ::chmod(folder.folder().c_str(), c.folderMode);
        ::chmod(folder.root().c_str(), c.rootMode);
        // A refused file shows up as the default address, since loadSettings reports no error.
        EXPECT_EQ(loadSettings(path).accountServerURL,
                  c.used ? "https://sync.example.net" : Settings{}.accountServerURL)
            << c.what;
        ::chmod(folder.root().c_str(), 0700);
    }
}

// The file is read from the folder that was checked, and every link on the
// way there counts: a link of the user's that leads to another user's link
// in a sticky shared folder is a path that other user can point anywhere.
TEST(Settings, AFileReachedThroughAnotherUsersLinkIsIgnored) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link away";
    for (const uid_t linkOwner : {0u, 65534u}) {
        SettingsFolder folder;
        folder.write(R"({"accountServerURL":"https://sync.example.net"})");
        const std::filesystem::path shared = folder.root() / "shared";
        std::filesystem::create_directory(shared);
        ::chmod(shared.c_str(), 01777);
        std::filesystem::create_symlink(folder.folder(), shared / "theirs");
        ASSERT_EQ(::lchown((shared / "theirs").c_str(), linkOwner, linkOwner), 0);
        std::filesystem::create_symlink(shared / "theirs", folder.root() / "mine");
        EXPECT_EQ(loadSettings(folder.root() / "mine" / "sidecar-settings.json").accountServerURL,
                  linkOwner == 0 ? "https://sync.example.net" : Settings{}.accountServerURL)
            << linkOwner;
    }
}
