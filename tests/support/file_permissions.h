#pragma once

// The permission bits of a file, for tests of the modes the sidecar gives its files.

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

// The mode of path without its file type; a failed stat fails the test.
inline mode_t permissionsOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}
