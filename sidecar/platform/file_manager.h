#pragma once

// The file-system queries of the sidecar: the attributes of an item and the
// whole contents of a file. Failures are platform errors (std::system_error),
// which the request loop answers with its generic sentence.

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct FileAttributes {
    std::optional<std::uint64_t> size;  // bytes; none when the item reports no size
};

// Throws std::system_error when the item cannot be inspected (missing, no permission).
FileAttributes attributesOfItem(const std::string& path);

// Throws std::system_error when the file cannot be opened or read whole.
std::string contentsOfFile(const std::string& path);

}  // namespace platform
