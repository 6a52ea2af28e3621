/*
 * Reads files, writes whole buffers and opens folders only after checking who can change the path
 * to them. PrivateFolder::open makes the path absolute, resolveFolder walks it over a stack of
 * open descriptors, and the folder reached is checked once more and reopened for reading. Private
 * files are then opened relative to that descriptor. Each check uses fstat on an item already
 * open, so a name changed afterwards does not change what was checked. The plain queries throw on
 * failure, while the private ones return none.
 */
#include "platform/file_manager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <string_view>
#include <system_error>
#include <vector>

namespace sidecar_platform {

// Reads errno at the moment of the call, so nothing that may change errno can come between the
// failed call and this one.
void throwErrno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// A single write may take fewer bytes than offered: if 60 of 100 are taken, the next round offers
// the other 40. Empty input succeeds without a call.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

namespace {

// Owns one descriptor and closes it when destroyed; a negative value means there is none. Copying
// is deleted because two owners would close the same number twice, and a move leaves -1 behind.
// The noexcept move lets a vector of these grow.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) close(fd_);
    }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileDescriptor& operator=(FileDescriptor&&) = delete;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// A read may return less than the buffer holds, so only a count of zero marks the end. Bytes are
// appended by count, so zero bytes are kept.
std::string readToEnd(int fd) {
    std::string contents;
    char buffer[65536];
    for (;;) {
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            throwErrno("read");
        }
        if (count == 0) return contents;
        contents.append(buffer, static_cast<std::size_t>(count));
    }
}

// A folder whose names only the user or root can change, or, with the sticky
// bit, only the owners of those names.
bool isTrustedFolder(const struct stat& status, uid_t user) {
    if (!S_ISDIR(status.st_mode) || (status.st_uid != user && status.st_uid != 0)) return false;
    // Root's /tmp with mode 1777 passes through its sticky bit, while a folder with mode 0775
    // fails even when it is the user's own.
    return (status.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (status.st_mode & S_ISVTX) != 0;
}

// The names of path, in order; empty ones (from "/" repeated) left out.
std::deque<std::string> namesOf(std::string_view path) {
    std::deque<std::string> names;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        // Skips empty names: "/usr//lib/" gives "usr" and "lib".
        if (end > start) names.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// The target of the link open at fd; none when it cannot be read.
std::optional<std::string> linkTarget(int fd) {
    char target[PATH_MAX];
    // The empty name makes readlinkat read the link that fd itself is open on, not one looked up
    // again by name.
    const ssize_t length = readlinkat(fd, "", target, sizeof target);
    // A completely filled buffer may hold a shortened target, so it is refused.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return std::nullopt;
    return std::string(target, static_cast<std::size_t>(length));
}

// Follows the absolute path by hand, one name at a time with O_NOFOLLOW, so
// that every link met is inspected on the very item that is then read, and
// returns the folder it ends in (opened as a path only). The folders are kept
// open on a stack: ".." steps back to the folder the walk came from, which is
// the parent the system would take.
std::optional<FileDescriptor> resolveFolder(const std::string& absolute, uid_t user) {
    // Counts links over the whole walk, so a link that leads back to itself ends in none at the
    // 41st step.
    constexpr int kMaximumLinks = 40;
    std::vector<FileDescriptor> folders;
    // Also used for absolute link targets: drops the folders walked so far, closing them, and
    // checks the root like any other folder.
    const auto startAtRoot = [&] {
        folders.clear();
        folders.emplace_back(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat status {};
        return folders.back().get() >= 0 && fstat(folders.back().get(), &status) == 0 && isTrustedFolder(status, user);
    };
    if (!startAtRoot()) return std::nullopt;
    std::deque<std::string> names = namesOf(absolute);
    int links = 0;
    while (!names.empty()) {
        const std::string name = std::move(names.front());
        names.pop_front();
        if (name == ".") continue;
        if (name == "..") {
            // The root stays on the stack, so ".." there remains at the root and the stack is
            // never empty.
            if (folders.size() > 1) folders.pop_back();
            continue;
        }
        // O_PATH with O_NOFOLLOW opens a link itself instead of failing on it, so the fstat below
        // can tell a link from a folder.
        FileDescriptor item(openat(folders.back().get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat status {};
        if (item.get() < 0 || fstat(item.get(), &status) != 0) return std::nullopt;
        if (S_ISLNK(status.st_mode)) {
            if ((status.st_uid != user && status.st_uid != 0) || ++links > kMaximumLinks) return std::nullopt;
            const std::optional<std::string> target = linkTarget(item.get());
            if (!target) return std::nullopt;
            if (target->starts_with('/') && !startAtRoot()) return std::nullopt;
            std::deque<std::string> targetNames = namesOf(*target);
            // The target's names go before those still waiting. With "b" in /a/b/c linking to
            // "../x", the queue becomes "..", "x", "c" while /a is on top of the stack, and the
            // walk ends at /x/c. A relative target thus starts from the folder that holds the
            // link.
            names.insert(names.begin(), targetNames.begin(), targetNames.end());
            continue;
        }
        // Applies to the last name too, and refuses anything that is not a folder.
        if (!isTrustedFolder(status, user)) return std::nullopt;
        folders.push_back(std::move(item));
    }
    return std::move(folders.back());
}

}  // namespace

FileAttributes attributesOfItem(const std::string& path) {
    struct stat status {};
    // stat follows links, so the attributes are those of the item a link leads to.
    if (stat(path.c_str(), &status) != 0) throwErrno("stat");
    FileAttributes attributes;
    if (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode))
        attributes.size = static_cast<std::uint64_t>(status.st_size);
    return attributes;
}

std::string contentsOfFile(const std::string& path) {
    FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) throwErrno("open");
    return readToEnd(file.get());
}

PrivateFolder::~PrivateFolder() {
    if (fd_ >= 0) close(fd_);
}

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

std::optional<PrivateFolder> PrivateFolder::open(const std::filesystem::path& path) {
    // Without this, an empty path would resolve to the working folder.
    if (path.empty()) return std::nullopt;
    std::filesystem::path absolute = path;
    if (path.is_relative()) {
        // With a null buffer getcwd allocates the result, which is why it is freed below.
        char* workingFolder = getcwd(nullptr, 0);
        if (!workingFolder) return std::nullopt;
        absolute = std::filesystem::path(workingFolder) / path;
        free(workingFolder);
    }
    const uid_t user = geteuid();
    std::optional<FileDescriptor> folder = resolveFolder(absolute.string(), user);
    if (!folder) return std::nullopt;

    struct stat status {};
    if (fstat(folder->get(), &status) != 0 || !S_ISDIR(status.st_mode)) return std::nullopt;
    // Stricter than the walk: root's ownership or a sticky bit no longer suffices, so /tmp may be
    // passed through but not opened as the private folder.
    if (status.st_uid != user || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) return std::nullopt;
    // Reopened from the descriptor itself, so the folder stays the one checked.
    const int readable = openat(folder->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readable < 0) return std::nullopt;
    return PrivateFolder(readable);
}

std::optional<std::string> PrivateFolder::contentsOfPrivateFile(const std::string& name) const {
    // O_NOFOLLOW concerns only the last name of a path, so name must be a single one.
    FileDescriptor file(openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0) return std::nullopt;
    struct stat status {};
    if (fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    // Others may read the file but not write it: mode 0644 passes, 0664 does not.
    if (status.st_uid != geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) return std::nullopt;
    try {
        return readToEnd(file.get());
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

std::optional<std::string> contentsOfPrivateFile(const std::filesystem::path& path) {
    // A bare file name has an empty parent path, which open refuses, so the result is none.
    std::optional<PrivateFolder> folder = PrivateFolder::open(path.parent_path());
    if (!folder) return std::nullopt;
    return folder->contentsOfPrivateFile(path.filename().string());
}

}  // namespace sidecar_platform
