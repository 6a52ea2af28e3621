#pragma once

// The bytes of a file, for tests of what the sidecar writes.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// The whole contents of path; empty when it cannot be read.
inline std::string contentsOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
