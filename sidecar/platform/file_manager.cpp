#include "platform/file_manager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace sidecar_platform {
namespace {

[[noreturn]] void throwErrno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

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

}  // namespace

FileAttributes attributesOfItem(const std::string& path) {
    struct stat status {};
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

bool isPrivateFolder(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) return false;
    const uid_t user = geteuid();
    std::filesystem::path partial;
    for (const std::filesystem::path& component : absolute) {
        partial /= component;
        struct stat link {};
        if (lstat(partial.c_str(), &link) != 0) return false;
        if (S_ISLNK(link.st_mode) && link.st_uid != user && link.st_uid != 0) return false;
    }
    const std::filesystem::path folder = std::filesystem::canonical(absolute, error);
    if (error) return false;

    struct stat status {};
    if (stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
    if (status.st_uid != user || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
    for (std::filesystem::path above = folder; above != above.root_path();) {
        above = above.parent_path();
        if (stat(above.c_str(), &status) != 0) return false;
        if (status.st_uid != user && status.st_uid != 0) return false;
        if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (status.st_mode & S_ISVTX) == 0) return false;
    }
    return true;
}

std::optional<std::string> contentsOfPrivateFile(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!isPrivateFolder(folder.empty() ? "." : folder.string())) return std::nullopt;
    FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return std::nullopt;
    struct stat status {};
    if (fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    if (status.st_uid != geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) return std::nullopt;
    try {
        return readToEnd(file.get());
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

}  // namespace sidecar_platform
