// Private folders and atomic private files of the profile folder.

#include "sync/sync_files.h"

#include "file_contents.h"
#include "file_permissions.h"
#include "sync_test_profile.h"

#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Adds nothing to SyncTestProfile; the tests share its folder(), a path two levels below the test
// root that does not exist until a test creates it.
class SyncFiles : public SyncTestProfile {};

}  // namespace

TEST_F(SyncFiles, NewFoldersArePrivateAndExistingOnesAreLeftAlone) {
    const std::filesystem::path parent = folder().parent_path();
    const std::filesystem::path root = parent.parent_path();
    ::chmod(root.c_str(), 0755);
    // With the umask at zero nothing trims the mode a folder is created with, so 0700 has to come
    // from createPrivateFolders itself. The mask belongs to the whole process and is put back
    // right after the call.
    const mode_t previous = ::umask(0);
    createPrivateFolders(folder());
    ::umask(previous);
    EXPECT_EQ(permissionsOf(parent), 0700u);
    EXPECT_EQ(permissionsOf(folder()), 0700u);
    EXPECT_EQ(permissionsOf(root), 0755u);
    EXPECT_NO_THROW(createPrivateFolders(folder()));

    // A regular file in the place of a parent folder is a failure, not something existing to
    // accept.
    std::ofstream(parent / "file") << "x";
    EXPECT_THROW(createPrivateFolders(parent / "file" / "below"), std::system_error);
}

TEST_F(SyncFiles, ReplacesAFileWholeWithOwnerOnlyPermissions) {
    createPrivateFolders(folder());
    const std::filesystem::path path = profileFilePath("state.json");
    EXPECT_EQ(path, folder() / "state.json");
    writePrivateFileAtomically(path, "first");
    ::chmod(path.c_str(), 0644);
    // The loosened 0644 must not survive: the second write brings in a new file with mode 0600
    // instead of writing into the old one.
    writePrivateFileAtomically(path, "second, longer");
    EXPECT_EQ(contentsOf(path), "second, longer");
    EXPECT_EQ(permissionsOf(path), 0600u);
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()), std::filesystem::directory_iterator()), 1);
}

TEST_F(SyncFiles, AMissingFolderFailsWithoutAFile) {
    // SetUp only names the folder, so it is missing here and the write has to fail rather than
    // create it.
    EXPECT_THROW(writePrivateFileAtomically(profileFilePath("state.json"), "x"), std::system_error);
    EXPECT_FALSE(std::filesystem::exists(folder()));
}

// Files kept where another user could replace or remove them are no longer
// the user's: the write is refused and nothing is left there. The tests run as
// root in CI, so "another user" is uid 65534.
TEST_F(SyncFiles, RefusesFoldersThatAnotherUserControls) {
    // The parent's mode counts because whoever can write to it can rename the folder away. The
    // sticky bit (01777) prevents that for entries of other owners, so it makes a shared parent
    // acceptable. On the folder itself it does not help: 01777 is refused just like 0777. Read
    // access for others (0755) is no obstacle.
    const struct {
        const char* what;
        mode_t folderMode;
        mode_t parentMode;
        bool otherOwnsFolder;
        bool written;
    } cases[] = {
        {"private", 0700, 0700, false, true},
        {"readable by all", 0755, 0755, false, true},
        {"sticky shared parent", 0700, 01777, false, true},
        {"writable by the group", 0770, 0700, false, false},
        {"writable by all", 0777, 0700, false, false},
        {"sticky and writable by all", 01777, 0700, false, false},
        {"parent writable by the group", 0700, 0775, false, false},
        {"owned by another user", 0700, 0700, true, false},
    };
    const std::filesystem::path parent = folder().parent_path();
    for (const auto& c : cases) {
        // The row before leaves its own folder mode and file behind, so each row starts from new
        // 0700 folders.
        std::filesystem::remove_all(parent);
        createPrivateFolders(folder());
        // Only root can give a folder away; other users skip that row.
        if (c.otherOwnsFolder && ::geteuid() != 0) continue;
        if (c.otherOwnsFolder) {
            ASSERT_EQ(::chown(folder().c_str(), 65534, 65534), 0);
        }
        ::chmod(folder().c_str(), c.folderMode);
        ::chmod(parent.c_str(), c.parentMode);
        const std::filesystem::path path = profileFilePath("sync-baseline.json");
        if (c.written) {
            EXPECT_NO_THROW(writePrivateFileAtomically(path, "x")) << c.what;
        } else {
            EXPECT_THROW(writePrivateFileAtomically(path, "x"), std::system_error) << c.what;
        }
        EXPECT_EQ(std::filesystem::exists(path), c.written) << c.what;
        ::chmod(parent.c_str(), 0700);
    }
}

TEST_F(SyncFiles, RemovesTheTemporariesThatKilledWritesLeftBehind) {
    createPrivateFolders(folder());
    const auto plant = [&](const std::string& name, bool old) {
        std::ofstream(folder() / name) << "part";
        if (!old) return;
        const timespec hourAgo{::time(nullptr) - 3600, 0};
        const timespec times[2] = {hourAgo, hourAgo};
        ASSERT_EQ(::utimensat(AT_FDCWD, (folder() / name).c_str(), times, 0), 0);
    };
    const struct {
        const char* name;
        bool old;
        bool removed;
    } cases[] = {
        {".sync-baseline.json.tmp-a1B2c3", true, true},
        {".sync-before-download-0B8E1F2A-3C4D-4E5F-8A9B-0C1D2E3F4A5B.json.tmp-Zz9Yy8", true, true},
        // Possibly a write in progress in another process.
        {".sync-baseline.json.tmp-q7W8e9", false, false},
        // Not of the sidecar's naming: the user's own files.
        {".sync-baseline.json.backup", true, false},
        {".sync-baseline.json.a1B2c3", true, false},
        {".sync-baseline.json.tmp-a1B2c", true, false},
        {".sync-baseline.json.tmp-a1B2c3.bak", true, false},
        {".sync-baseline.json.tmp-a1B2-3", true, false},
        {".notes.json.tmp-a1B2c3", true, false},
        {"sync-baseline.json.tmp-a1B2c3", true, false},
    };
    for (const auto& c : cases) plant(c.name, c.old);
    writePrivateFileAtomically(profileFilePath("sync-before-download-X.json"), "local");
    for (const auto& c : cases) EXPECT_EQ(std::filesystem::exists(folder() / c.name), !c.removed) << c.name;
    EXPECT_EQ(contentsOf(folder() / "sync-before-download-X.json"), "local");
}

// What is checked is the folder the files go to: a link met anywhere while
// the profile path is resolved (also one that a link of the user's leads to)
// must be the user's or root's, and so must every folder that holds one,
// writable by nobody else unless sticky. Another user's link in a sticky
// shared folder could be pointed elsewhere at any moment. (Root runs the
// tests in CI, so "another user" is uid 65534.)
TEST_F(SyncFiles, RefusesFoldersReachedThroughLinksThatAnotherUserControls) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link away";
    const std::filesystem::path root = folder().parent_path();
    const std::filesystem::path real = root / "real";
    const std::filesystem::path shared = root / "shared";
    const std::filesystem::path open = root / "open";
    const struct {
        const char* what;
        std::vector<std::pair<std::filesystem::path, std::filesystem::path>> links;  // link, target
        std::filesystem::path linkOfAnotherUser;
        bool written;
    } cases[] = {
        {"the user's link", {{folder(), real}}, "", true},
        {"the user's relative link", {{folder(), "../profiles/real"}}, "", true},
        {"the user's link to the user's link in a sticky folder",
         {{folder(), shared / "theirs"}, {shared / "theirs", real}},
         "",
         true},
        {"another user's link", {{folder(), real}}, folder(), false},
        {"the user's link that leads to itself", {{folder(), folder()}}, "", false},
        {"the user's link to another user's link in a sticky folder",
         {{folder(), shared / "theirs"}, {shared / "theirs", real}},
         shared / "theirs",
         false},
        {"the user's relative link to another user's link in a sticky folder",
         {{folder(), "../profiles/shared/theirs"}, {shared / "theirs", real}},
         shared / "theirs",
         false},
        {"the user's link in a folder that others can write",
         {{folder(), open / "mine"}, {open / "mine", real}},
         "",
         false},
    };
    for (const auto& c : cases) {
        for (const auto& folder : {real, shared, open}) {
            std::filesystem::remove_all(folder);
            createPrivateFolders(folder);
        }
        ::chmod(shared.c_str(), 01777);
        ::chmod(open.c_str(), 0777);
        std::filesystem::remove(folder());
        for (const auto& [link, target] : c.links) std::filesystem::create_symlink(target, link);
        if (!c.linkOfAnotherUser.empty()) {
            ASSERT_EQ(::lchown(c.linkOfAnotherUser.c_str(), 65534, 65534), 0);
        }
        const std::filesystem::path path = profileFilePath("sync-baseline.json");
        if (c.written) {
            EXPECT_NO_THROW(writePrivateFileAtomically(path, "x")) << c.what;
        } else {
            EXPECT_THROW(writePrivateFileAtomically(path, "x"), std::system_error) << c.what;
        }
        EXPECT_EQ(std::filesystem::exists(real / "sync-baseline.json"), c.written) << c.what;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(real), std::filesystem::directory_iterator()),
                  c.written ? 1 : 0)
            << c.what;
    }
}
