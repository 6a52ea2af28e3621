#include "sync/sync_files.h"

#include "host/host_state.h"
#include "platform/file_manager.h"

#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include <cctype>
#include <string_view>

namespace {

[[noreturn]] void throwErrno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// Closes the descriptor and removes the temporary file unless released.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string pattern) : path_(std::move(pattern)) {
        // mkstemp creates the file with mode 0600 and O_EXCL.
        fd_ = ::mkstemp(path_.data());
        if (fd_ < 0) throwErrno("mkstemp");
    }
    ~TemporaryFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!renamed_) ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    void closeDescriptor() {
        int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) throwErrno("close");
    }
    void markRenamed() { renamed_ = true; }

private:
    std::string path_;
    int fd_ = -1;
    bool renamed_ = false;
};

void writeAll(int fd, const std::string& contents) {
    std::size_t written = 0;
    while (written < contents.size()) {
        ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throwErrno("write");
        written += static_cast<std::size_t>(n);
    }
}

// A temporary file older than this was left by a write that never finished
// (the process was killed); a write takes far less.
constexpr auto kStaleTemporaryAge = std::chrono::minutes(10);

bool isSyncFileName(std::string_view name) {
    return name == "sync-baseline.json" || (name.starts_with("sync-before-download-") && name.ends_with(".json"));
}

// "." + the name of a sync file + "." + the six letters or digits of mkstemp.
bool isTemporaryName(std::string_view name) {
    constexpr std::size_t suffix = 7;
    if (name.size() <= 1 + suffix || name[0] != '.' || name[name.size() - suffix] != '.') return false;
    for (char c : name.substr(name.size() - suffix + 1))
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return isSyncFileName(name.substr(1, name.size() - 1 - suffix));
}

// Removes the temporary files of earlier writes to this folder that were
// killed before they renamed them. Recent ones may belong to a write in
// progress in another process and stay. Best effort: a file that cannot be
// inspected or removed stays too.
void removeStaleTemporaries(const std::filesystem::path& folder) {
    DIR* directory = ::opendir(folder.c_str());
    if (!directory) return;
    const auto now = std::chrono::system_clock::now();
    while (const dirent* entry = ::readdir(directory)) {
        if (!isTemporaryName(entry->d_name)) continue;
        struct stat info {};
        if (::fstatat(::dirfd(directory), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
        const auto modified = std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec);
        if (now - modified > kStaleTemporaryAge) ::unlinkat(::dirfd(directory), entry->d_name, 0);
    }
    ::closedir(directory);
}

}  // namespace

std::filesystem::path profileFilePath(const std::string& name) { return std::filesystem::path(profileScope) / name; }

void createPrivateFolders(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    for (const std::filesystem::path& component : folder) {
        partial /= component;
        if (::mkdir(partial.c_str(), 0700) == 0) {
            // The umask may have taken bits away; a new folder is exactly 0700.
            if (::chmod(partial.c_str(), 0700) != 0) throwErrno("chmod");
            continue;
        }
        if (errno != EEXIST) throwErrno("mkdir");
        struct stat info {};
        if (::stat(partial.c_str(), &info) != 0) throwErrno("stat");
        if (!S_ISDIR(info.st_mode)) throw std::system_error(ENOTDIR, std::generic_category(), "mkdir");
    }
}

void writePrivateFileAtomically(const std::filesystem::path& path, const std::string& contents) {
    std::filesystem::path folder = path.parent_path();
    // Another user who controls the folder could read, replace or remove the file.
    if (!platform::isPrivateFolder((folder.empty() ? "." : folder).string()))
        throw std::system_error(EACCES, std::generic_category(), "profile folder is not private");
    removeStaleTemporaries(folder.empty() ? "." : folder);
    const std::string name = path.filename().string();
    TemporaryFile temporary(((folder.empty() ? "." : folder) / ("." + name + ".XXXXXX")).string());
    writeAll(temporary.fd(), contents);
    if (::fchmod(temporary.fd(), 0600) != 0) throwErrno("fchmod");
    if (::fsync(temporary.fd()) != 0) throwErrno("fsync");
    temporary.closeDescriptor();
    if (::rename(temporary.path().c_str(), path.c_str()) != 0) throwErrno("rename");
    temporary.markRenamed();
    // Make the rename itself durable.
    int directory = ::open((folder.empty() ? "." : folder).c_str(), O_RDONLY | O_DIRECTORY);
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
}
