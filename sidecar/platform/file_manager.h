#pragma once

// The file-system queries of the sidecar: the attributes of an item and the
// whole contents of a file. Failures are platform errors (std::system_error),
// which the request loop answers with its generic sentence.

#include <cstdint>
#include <optional>
#include <string>

namespace sidecar_platform {

struct FileAttributes {
    std::optional<std::uint64_t> size;  // bytes; none when the item reports no size
};

// Throws std::system_error when the item cannot be inspected (missing, no permission).
FileAttributes attributesOfItem(const std::string& path);

// Throws std::system_error when the file cannot be opened or read whole.
std::string contentsOfFile(const std::string& path);

// Whether the folder at path (a relative one taken from the working directory)
// is one that only this process's user controls, so that the user's files in
// it can be trusted and kept there: the folder is the user's and writable by
// nobody else; every folder above it is the user's or root's and writable by
// nobody else, unless it has the sticky bit (as /tmp), which keeps others
// from renaming or removing what is not theirs; and every symbolic link on
// the way is the user's or root's. False when any of them cannot be inspected.
bool isPrivateFolder(const std::string& path);

// The whole contents of a file that is the user's and writable by nobody
// else, in a folder for which isPrivateFolder holds; none when the file is
// missing, cannot be read, or is not private so.
std::optional<std::string> contentsOfPrivateFile(const std::string& path);

}  // namespace sidecar_platform
