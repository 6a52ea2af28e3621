#include "chatgpt/session_lock.h"

#include "host/host_error.h"
#include "host/host_state.h"
#include "platform/sha256.h"
#include "platform/temporary_directory.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

std::string hexByte(uint8_t byte) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", byte);
    return digits;
}

}  // namespace

std::string chatgptSessionLockPath() {
    const std::optional<std::string> folder = sidecar_platform::temporaryDirectory();
    if (!folder) return "";
    std::string hex;
    for (uint8_t byte : sidecar_platform::sha256(profileScope)) hex += hexByte(byte);
    return *folder + "veleta-chatgpt-" + hex + ".lock";
}

ChatGPTSessionLock::ChatGPTSessionLock() {
    const std::string path = chatgptSessionLockPath();
    if (path.empty()) throw HostError("No se ha podido proteger la sesión de ChatGPT.");
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) throw HostError("No se ha podido proteger la sesión de ChatGPT.");
    if (flock(fd_, LOCK_EX) != 0) {
        // A constructor that throws gets no destructor call, so the descriptor is closed here.
        close(fd_);
        throw HostError("No se ha podido bloquear la sesión de ChatGPT.");
    }
}

ChatGPTSessionLock::~ChatGPTSessionLock() {
    flock(fd_, LOCK_UN);
    close(fd_);
}
