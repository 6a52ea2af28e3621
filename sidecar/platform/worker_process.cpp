#include "platform/worker_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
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
    execve("/proc/self/exe", argv, environment);
    _exit(127);
}

bool readExactly(int descriptor, std::string& into, std::size_t count) {
    into.resize(count);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = read(descriptor, into.data() + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::unique_ptr<WorkerProcess> WorkerProcess::start(const std::string& mode, std::size_t addressSpaceBytes) {
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) return nullptr;
    std::string program = "/proc/self/exe";
    std::string argument = mode;
    char* const argv[] = {program.data(), argument.data(), nullptr};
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

bool WorkerProcess::send(std::string_view message, Deadline deadline) {
    if (pid_ <= 0) return false;
    const std::string length = encodedLength(message.size());
    for (std::string_view part : {std::string_view(length), message}) {
        while (!part.empty()) {
            if (!waitFor(socket_, POLLOUT, deadline)) return false;
            const ssize_t n = ::send(socket_, part.data(), part.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) return false;
            part.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    return true;
}

std::optional<std::string> WorkerProcess::receive(std::size_t maxBytes, Deadline deadline) {
    std::string message;
    std::size_t wanted = kLengthBytes;
    bool haveLength = false;
    while (pid_ > 0) {
        if (message.size() == wanted) {
            if (haveLength) return message;
            wanted = decodedLength(message);
            if (wanted > maxBytes) break;
            haveLength = true;
            message.clear();
            message.reserve(wanted);
            if (wanted == 0) return message;
            continue;
        }
        if (!waitFor(socket_, POLLIN, deadline)) break;
        char buffer[65536];
        const ssize_t n = recv(socket_, buffer, std::min(sizeof buffer, wanted - message.size()), MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        message.append(buffer, static_cast<std::size_t>(n));
    }
    kill();
    return std::nullopt;
}

std::optional<std::string> receiveWorkerRequest(std::size_t maxBytes) {
    std::string length;
    if (!readExactly(STDIN_FILENO, length, kLengthBytes)) return std::nullopt;
    const std::size_t size = decodedLength(length);
    if (size > maxBytes) return std::nullopt;
    std::string message;
    if (!readExactly(STDIN_FILENO, message, size)) return std::nullopt;
    return message;
}

bool sendWorkerReply(std::string_view message) {
    const std::string length = encodedLength(message.size());
    for (std::string_view part : {std::string_view(length), message}) {
        while (!part.empty()) {
            const ssize_t n = ::send(STDOUT_FILENO, part.data(), part.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            part.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    return true;
}

}  // namespace sidecar_platform

#ifdef FENLOW_ADDRESS_SANITIZER
// Sanitized builds: a process of this program that passes 2 GB of resident
// memory ends, as a worker would at its address-space limit.
extern "C" const char* __asan_default_options() { return "hard_rss_limit_mb=2048"; }
#endif
