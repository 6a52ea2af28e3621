// Private folders and atomic private files of the profile folder.

#include "sync/sync_files.h"

#include "sync/sync_test_fixture.h"

#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace {

class SyncFiles : public SyncTestProfile {};

mode_t permissionsOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

std::string contentsOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST_F(SyncFiles, NewFoldersArePrivateAndExistingOnesAreLeftAlone) {
    const std::filesystem::path parent = folder().parent_path();
    const std::filesystem::path root = parent.parent_path();
    ::chmod(root.c_str(), 0755);
    const mode_t previous = ::umask(0);
    createPrivateFolders(folder());
    ::umask(previous);
    EXPECT_EQ(permissionsOf(parent), 0700u);
    EXPECT_EQ(permissionsOf(folder()), 0700u);
    EXPECT_EQ(permissionsOf(root), 0755u);
    EXPECT_NO_THROW(createPrivateFolders(folder()));

    std::ofstream(parent / "file") << "x";
    EXPECT_THROW(createPrivateFolders(parent / "file" / "below"), std::system_error);
}

TEST_F(SyncFiles, ReplacesAFileWholeWithOwnerOnlyPermissions) {
    createPrivateFolders(folder());
    const std::filesystem::path path = profileFilePath("state.json");
    EXPECT_EQ(path, folder() / "state.json");
    writePrivateFileAtomically(path, "first");
    ::chmod(path.c_str(), 0644);
    writePrivateFileAtomically(path, "second, longer");
    EXPECT_EQ(contentsOf(path), "second, longer");
    EXPECT_EQ(permissionsOf(path), 0600u);
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()), std::filesystem::directory_iterator()), 1);
}

TEST_F(SyncFiles, AMissingFolderFailsWithoutAFile) {
    EXPECT_THROW(writePrivateFileAtomically(profileFilePath("state.json"), "x"), std::system_error);
    EXPECT_FALSE(std::filesystem::exists(folder()));
}
