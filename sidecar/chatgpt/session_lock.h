#pragma once

// The ChatGPT session lock: an exclusive flock on a per-profile lock file in
// the user's private temporary directory, so that sidecar processes of one
// profile never interleave their ChatGPT registry and token work. Only code
// that takes the lock is held back. A body must not take it again.

#include <string>
#include <utility>

// The lock file of the current profile scope: the temporary directory,
// "veleta-chatgpt-", the lower-case hex SHA-256 of profileScope, ".lock".
// Empty when there is no usable temporary directory.
std::string chatgptSessionLockPath();

// Holds the lock from construction to destruction. The constructor waits as
// long as another holder keeps it, and throws HostError "No se ha podido
// proteger la sesión de ChatGPT." when the file cannot be opened (a symbolic
// link at its path is never followed) or "No se ha podido bloquear la sesión
// de ChatGPT." when the lock cannot be taken.
class ChatGPTSessionLock {
public:
    ChatGPTSessionLock();
    ~ChatGPTSessionLock();
    ChatGPTSessionLock(const ChatGPTSessionLock&) = delete;
    ChatGPTSessionLock& operator=(const ChatGPTSessionLock&) = delete;

private:
    int fd_ = -1;
};

// Runs body under the lock and returns its result; body is handed the lock as
// proof for the functions that need it held. The lock is released however
// body ends, and body's error passes through unchanged.
template <typename Body>
auto withChatGPTSessionLock(Body&& body) {
    const ChatGPTSessionLock lock;
    return std::forward<Body>(body)(lock);
}
