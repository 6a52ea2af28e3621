#include "platform/worker_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <vector>

extern char** environ;

namespace sidecar_platform {
namespace {

#if defined(__SANITIZE_ADDRESS__)
#define FENLOW_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FENLOW_ADDRESS_SANITIZER 1
#endif
#endif

// AddressSanitizer reserves terabytes of address space for its shadow
// memory, so that no useful address-space limit can be set on a sanitized
// build; its own limit on resident memory stands in (below).
#ifdef FENLOW_ADDRESS_SANITIZER
constexpr bool kAddressSpaceCanBeLimited = false;
#else
constexpr bool kAddressSpaceCanBeLimited = true;
#endif

constexpr std::size_t kLengthBytes = 4;

std::string encodedLength(std::size_t length) {
    std::string bytes(kLengthBytes, '\0');
    for (std::size_t i = 0; i < kLengthBytes; ++i) bytes[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    return bytes;
}

std::size_t decodedLength(const std::string& bytes) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < kLengthBytes; ++i)
        length |= static_cast<std::size_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    return length;
}

// Milliseconds left until the deadline for poll: 0 once it has passed.
int millisecondsUntil(Deadline deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count() + 1, 0, 60'000));
}

// Waits until the socket is ready for events; false at the deadline.
bool waitFor(int socket, short events, Deadline deadline) {
    for (;;) {
        pollfd entry{socket, events, 0};
        const int ready = poll(&entry, 1, millisecondsUntil(deadline));
        if (ready > 0) return true;
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || std::chrono::steady_clock::now() >= deadline) return false;
    }
}

// Between fork and exec only calls that are safe in a copy of a
// multi-threaded process: no allocation, no locks.
[[noreturn]] void becomeWorker(int socket, char* const* argv, char* const* environment, std::size_t addressSpaceBytes) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (dup2(socket, STDIN_FILENO) < 0 || dup2(socket, STDOUT_FILENO) < 0) _exit(127);
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, STDERR_FILENO) < 0) _exit(127);
    if (syscall(SYS_close_range, 3u, ~0u, 0u) != 0)
        for (int descriptor = 3; descriptor < 65536; ++descriptor) close(descriptor);
    if (kAddressSpaceCanBeLimited) {
        const rlimit limit{addressSpaceBytes, addressSpaceBytes};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    }
    execve(argv[0], argv, environment);
    _exit(127);
}

// Reads until `into` holds count bytes.
bool readExactly(int descriptor, std::string& into, std::size_t count) {
    std::size_t done = into.size();
    into.resize(count);
    while (done < count) {
        const ssize_t n = read(descriptor, into.data() + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes the message's length and the message, in one call while the socket
// takes them whole. With a deadline the socket is not blocked on: when it is
// full, it is waited for until the deadline.
bool sendFramed(int socket, std::string_view message, const Deadline* deadline) {
    std::string length = encodedLength(message.size());
    iovec parts[] = {{length.data(), length.size()}, {const_cast<char*>(message.data()), message.size()}};
    std::size_t first = 0;
    const auto skipSentParts = [&] {
        while (first < std::size(parts) && parts[first].iov_len == 0) ++first;
    };
    skipSentParts();
    while (first < std::size(parts)) {
        msghdr header{};
        header.msg_iov = parts + first;
        header.msg_iovlen = std::size(parts) - first;
        const ssize_t n = sendmsg(socket, &header, MSG_NOSIGNAL | (deadline ? MSG_DONTWAIT : 0));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN && deadline) {
            if (!waitFor(socket, POLLOUT, *deadline)) return false;
            continue;
        }
        if (n <= 0) return false;
        for (auto left = static_cast<std::size_t>(n); left > 0; skipSentParts()) {
            const std::size_t taken = std::min(left, parts[first].iov_len);
            parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + taken;
            parts[first].iov_len -= taken;
            left -= taken;
        }
    }
    return true;
}

}  // namespace

std::unique_ptr<WorkerProcess> WorkerProcess::start(const std::string& program, std::size_t addressSpaceBytes) {
    std::error_code error;
    const std::filesystem::path running = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return nullptr;
    std::string path = (running.parent_path() / program).string();
    char* const argv[] = {path.data(), nullptr};
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) return nullptr;
    // A worker runs on one thread: OpenMP (Tesseract's) is held to it from
    // its start, which its parallel sections cannot exceed; asked for more
    // threads, they spin and make a page many times slower on a busy machine.
    std::string threadLimit = "OMP_THREAD_LIMIT=1";
    std::vector<char*> environment;
    for (char** variable = environ; *variable; ++variable)
        if (!std::string_view(*variable).starts_with("OMP_THREAD_LIMIT=")) environment.push_back(*variable);
    environment.push_back(threadLimit.data());
    environment.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) becomeWorker(sockets[1], argv, environment.data(), addressSpaceBytes);
    close(sockets[1]);
    if (pid < 0) {
        close(sockets[0]);
        return nullptr;
    }
    return std::unique_ptr<WorkerProcess>(new WorkerProcess(pid, sockets[0]));
}

WorkerProcess::~WorkerProcess() { kill(); }

void WorkerProcess::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    close(socket_);
    pid_ = -1;
    socket_ = -1;
}

bool WorkerProcess::isWaiting() const {
    pollfd entry{socket_, POLLIN, 0};
    return pid_ > 0 && poll(&entry, 1, 0) == 0;
}

bool WorkerProcess::send(std::string_view message, Deadline deadline) {
    return pid_ > 0 && sendFramed(socket_, message, &deadline);
}

std::optional<std::string> WorkerProcess::receive(std::size_t maxBytes, Deadline deadline) {
    while (pid_ > 0) {
        if (received_.size() >= kLengthBytes) {
            const std::size_t length = decodedLength(received_);
            if (length > maxBytes) break;
            if (received_.size() - kLengthBytes >= length) {
                std::string message = received_.substr(kLengthBytes, length);
                received_.erase(0, kLengthBytes + length);
                return message;
            }
        }
        if (!waitFor(socket_, POLLIN, deadline)) break;
        char buffer[65536];
        const ssize_t n = recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        received_.append(buffer, static_cast<std::size_t>(n));
    }
    kill();
    return std::nullopt;
}

std::optional<std::string> receiveWorkerRequest(std::size_t maxBytes) {
    // What was read past the last message: the sidecar sends requests ahead,
    // and one read takes in those that have come.
    static std::string received;
    while (received.size() < kLengthBytes) {
        char buffer[4096];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        received.append(buffer, static_cast<std::size_t>(n));
    }
    const std::size_t size = decodedLength(received);
    if (size > maxBytes) return std::nullopt;
    const std::size_t inBuffer = std::min(received.size() - kLengthBytes, size);
    std::string message = received.substr(kLengthBytes, inBuffer);
    received.erase(0, kLengthBytes + inBuffer);
    if (!readExactly(STDIN_FILENO, message, size)) return std::nullopt;
    return message;
}

bool sendWorkerReply(std::string_view message) { return sendFramed(STDOUT_FILENO, message, nullptr); }

}  // namespace sidecar_platform

#ifdef FENLOW_ADDRESS_SANITIZER
// Sanitized builds: a process of this program that passes 2 GB of resident
// memory ends, as a worker would at its address-space limit.
extern "C" const char* __asan_default_options() { return "hard_rss_limit_mb=2048"; }
#endif
