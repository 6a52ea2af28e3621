#include "sync/sync_files.h"

#include "host/host_state.h"
#include "platform/file_manager.h"
#include "platform/secure_random.h"

#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace {

using sidecar_platform::throwErrno;

// What only the temporaries of these writes carry after the name of their file.
constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr std::size_t kTemporaryMarkLength = 6;

// A new file in the folder named "." + the name of the file it stands in for
// + ".tmp-" + six random letters or digits, created with mode 0600; removed
// again unless it was renamed.
class TemporaryFile {
public:
    TemporaryFile(int folder, const std::string& target) : folder_(folder) {
        constexpr std::string_view kLetters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            std::optional<std::vector<uint8_t>> random = sidecar_platform::secureRandomBytes(kTemporaryMarkLength);
            if (!random) throw std::system_error(EIO, std::generic_category(), "random name");
            name_ = "." + target + std::string(kTemporaryMark);
            for (uint8_t byte : *random) name_ += kLetters[byte % kLetters.size()];
            fd_ = ::openat(folder_, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd_ < 0 && errno != EEXIST) throwErrno("openat");
        }
        if (fd_ < 0) throwErrno("openat");
    }
    ~TemporaryFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!renamed_) ::unlinkat(folder_, name_.c_str(), 0);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return fd_; }
    void closeDescriptor() {
        int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) throwErrno("close");
    }
    // Puts the file in target's place in one step.
    void renameTo(const std::string& target) {
        if (::renameat(folder_, name_.c_str(), folder_, target.c_str()) != 0) throwErrno("renameat");
        renamed_ = true;
    }

private:
    int folder_;
    std::string name_;
    int fd_ = -1;
    bool renamed_ = false;
};

// A temporary file older than this was left by a write that never finished
// (the process was killed); a write takes far less.
constexpr auto kStaleTemporaryAge = std::chrono::minutes(10);

bool isSyncFileName(std::string_view name) {
    return name == "sync-baseline.json" || (name.starts_with("sync-before-download-") && name.ends_with(".json"));
}

// "." + the name of a sync file + ".tmp-" + six letters or digits.
bool isTemporaryName(std::string_view name) {
    const std::size_t suffix = kTemporaryMark.size() + kTemporaryMarkLength;
    if (name.size() <= 1 + suffix || name[0] != '.') return false;
    const std::string_view mark = name.substr(name.size() - suffix);
    if (!mark.starts_with(kTemporaryMark)) return false;
    for (char c : mark.substr(kTemporaryMark.size()))
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return isSyncFileName(name.substr(1, name.size() - 1 - suffix));
}

// Removes the temporary files of earlier writes to this folder that were
// killed before they renamed them. Recent ones may belong to a write in
// progress in another process and stay. Best effort: a file that cannot be
// inspected or removed stays too.
void removeStaleTemporaries(const sidecar_platform::PrivateFolder& folder) {
    const int listed = ::dup(folder.descriptor());
    if (listed < 0) return;
    DIR* directory = ::fdopendir(listed);
    if (!directory) {
        ::close(listed);
        return;
    }
    const auto now = std::chrono::system_clock::now();
    while (const dirent* entry = ::readdir(directory)) {
        if (!isTemporaryName(entry->d_name)) continue;
        struct stat info {};
        if (::fstatat(folder.descriptor(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
        const auto modified = std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec);
        if (now - modified > kStaleTemporaryAge) ::unlinkat(folder.descriptor(), entry->d_name, 0);
    }
    ::closedir(directory);
}

}  // namespace

std::filesystem::path profileFilePath(const std::string& name) { return profileFolder() / name; }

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
    // Another user who controls the folder could read, replace or remove the
    // file. Every step below goes through the folder that was checked.
    std::optional<sidecar_platform::PrivateFolder> folder = sidecar_platform::PrivateFolder::open(path.parent_path());
    if (!folder) throw std::system_error(EACCES, std::generic_category(), "profile folder is not private");
    removeStaleTemporaries(*folder);
    const std::string name = path.filename().string();
    TemporaryFile temporary(folder->descriptor(), name);
    if (!sidecar_platform::writeAll(temporary.fd(), contents)) throwErrno("write");
    if (::fchmod(temporary.fd(), 0600) != 0) throwErrno("fchmod");
    if (::fsync(temporary.fd()) != 0) throwErrno("fsync");
    temporary.closeDescriptor();
    temporary.renameTo(name);
    // Make the rename itself durable.
    ::fsync(folder->descriptor());
}
