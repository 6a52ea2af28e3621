#pragma once

// The file-system queries of the sidecar: the attributes of an item, the
// whole contents of a file, whole writes to a descriptor, and folders that only the user controls, held
// open so that the files the sidecar reads and writes there are those of the
// folder it checked. Failures are platform errors (std::system_error), which
// the request loop answers with its generic sentence.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sidecar_platform {

// Throws std::system_error for the current errno, what naming the call that failed.
[[noreturn]] void throwErrno(const char* what);

// Writes all of bytes to fd, writing again after an interruption. False, with
// errno set, when a write fails.
bool writeAll(int fd, std::string_view bytes);

struct FileAttributes {
    std::optional<std::uint64_t> size;  // bytes; none when the item reports no size
};

// Throws std::system_error when the item cannot be inspected (missing, no permission).
FileAttributes attributesOfItem(const std::string& path);

// Throws std::system_error when the file cannot be opened or read whole.
std::string contentsOfFile(const std::string& path);

// An open folder that only this process's user controls, so that the user's
// files in it can be trusted and kept there.
class PrivateFolder {
public:
    // Resolves path (a relative one from the working directory) one name at
    // a time, from the root, without letting the system follow any link, and
    // opens the folder it names when:
    // - every folder looked through on the way (those above the folder and
    //   those that hold a link met on the way) is the user's or root's and
    //   writable by nobody else, unless it has the sticky bit (as /tmp),
    //   which keeps others from renaming or removing what is not theirs;
    // - every link met on the way, also inside the targets of other links,
    //   is the user's or root's (at most 40 of them);
    // - the folder itself is the user's and writable by nobody else.
    // None when any of this fails or cannot be inspected, and for the empty
    // path, which names no folder.
    static std::optional<PrivateFolder> open(const std::filesystem::path& path);

    ~PrivateFolder();
    PrivateFolder(PrivateFolder&& other) noexcept;
    PrivateFolder& operator=(PrivateFolder&&) = delete;
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    // The open folder (read-only), for the *at calls that create, rename or
    // remove names in it. It stays the folder that was checked even when
    // the path is changed to name another one.
    int descriptor() const { return fd_; }

    // The whole contents of the file name (no folder part) in this folder
    // when it is a regular file, the user's and writable by nobody else; a
    // link is not followed. None when it is missing, cannot be read, or is
    // not private so.
    std::optional<std::string> contentsOfPrivateFile(const std::string& name) const;

private:
    explicit PrivateFolder(int fd) : fd_(fd) {}
    int fd_;
};

// The contents of the private file at path in a folder for which
// PrivateFolder::open holds (a path without a folder part has none).
std::optional<std::string> contentsOfPrivateFile(const std::filesystem::path& path);

}  // namespace sidecar_platform
