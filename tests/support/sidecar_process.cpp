/*
 * Runs the sidecar as a child whose standard input and output are two pipes, and exchanges
 * length-prefixed frames over them. Requests pass through send and writeRaw into one pipe. Replies
 * come up through readBytes, readFrame and readMessage, which share a deadline, so a stuck child
 * costs a test only its timeout. closeInput tells the child that no more requests follow;
 * readToEnd and waitForExit can then follow it to its end. The exit status is kept, because the
 * system hands it out only once.
 */
#include "sidecar_process.h"

#include "host/frame_codec.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

SidecarProcess::SidecarProcess(const std::vector<std::string>& arguments) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // These closes run in the child after the duplications. A leftover copy of in[1] there would
    // keep the child's own input from ever reaching its end.
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);

    std::vector<std::string> argv{SIDECAR_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    // The pointers lead into the strings of argv, so argv must stay unchanged until the spawn. The
    // list has to end with a null pointer.
    for (auto& argument : argv) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    int failed = posix_spawn(&pid_, SIDECAR_BINARY, &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up the child's ends: if it kept out[1], reading output_ would never report
    // the end after the child has gone.
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
    if (failed) throw std::runtime_error("could not start the sidecar");
    signal(SIGPIPE, SIG_IGN);  // a sidecar that ended must not end the test
}

// Closing the input first gives the child the chance to finish by itself. If it still runs after
// 10 seconds (-2), it is killed, and the blocking waitpid keeps it from staying a zombie.
SidecarProcess::~SidecarProcess() {
    closeInput();
    if (!exitStatus_ && waitForExit(std::chrono::seconds(10)) == -2) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) close(output_);
}

std::string SidecarProcess::frame(const std::string& body) { return encodeFrame(body); }

// A pipe may take only part of the bytes, hence the loop. With SIGPIPE ignored, writing to a
// closed pipe returns -1, and the rest is dropped without an error to the caller.
void SidecarProcess::writeRaw(const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = write(input_, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the sidecar stopped reading
        written += static_cast<std::size_t>(n);
    }
}

void SidecarProcess::closeInput() {
    if (input_ >= 0) close(input_);
    // The -1 makes a second call harmless, such as the destructor's after a test closed the input.
    input_ = -1;
}

// Here count is the size that into should reach, not the number of bytes to add. On false, the
// bytes that did arrive stay in into, which readToEnd relies on.
bool SidecarProcess::readBytes(std::string& into, std::size_t count, std::chrono::steady_clock::time_point deadline) {
    while (into.size() < count) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd ready{output_, POLLIN, 0};
        // A timeout or an interrupting signal just goes round again; the check of the time left
        // decides when to stop.
        if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[65536];
        // Asking for no more than is missing leaves the bytes of the next frame in the pipe.
        ssize_t n = read(output_, buffer, std::min(sizeof buffer, count - into.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        into.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

std::optional<std::string> SidecarProcess::readFrame(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string header;
    if (!readBytes(header, kFrameLengthSize, deadline)) return std::nullopt;
    std::string body;
    // The body gets only the time the header left over. A length of 0 gives an empty body without
    // reading.
    if (!readBytes(body, decodeFrameLength(header.data()), deadline)) return std::nullopt;
    return body;
}

std::optional<nlohmann::json> SidecarProcess::readMessage(std::chrono::milliseconds timeout) {
    auto body = readFrame(timeout);
    if (!body) return std::nullopt;
    return nlohmann::json::parse(*body);
}

// Each event restarts the wait, since every readMessage call has its own 30 seconds.
nlohmann::json SidecarProcess::request(const nlohmann::json& message, std::vector<std::string>* deltas) {
    send(message);
    for (;;) {
        auto reply = readMessage();
        if (!reply) throw std::runtime_error("the sidecar gave no reply");
        if (reply->is_object() && reply->contains("event")) {
            if (deltas) deltas->push_back(reply->value("text", ""));
            continue;
        }
        return *reply;
    }
}

std::string SidecarProcess::readToEnd(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string all;
    // The target is one byte beyond what is held (5 held, 6 wanted), so each round adds one byte
    // until the output ends or time runs out.
    while (readBytes(all, all.size() + 1, deadline)) {
    }
    return all;
}

// Returns -2 when the child still runs at the deadline. The child is checked before the clock, so
// a timeout of zero still makes one check.
int SidecarProcess::waitForExit(std::chrono::milliseconds timeout) {
    if (exitStatus_) return *exitStatus_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return *exitStatus_;
        }
        if (std::chrono::steady_clock::now() >= deadline) return -2;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
