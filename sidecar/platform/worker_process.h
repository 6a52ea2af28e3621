#pragma once

// A worker: a program beside this one, to run work that may need more memory
// or time than this program should give it, under limits the system enforces. The worker holds one connected socket as
// its standard input and output, standard error on /dev/null and no other descriptor, and an address-space limit; the
// program kills it when it does not answer by a deadline. Messages in both directions are a 4-byte little-endian length
// and that many bytes.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace sidecar_platform {

using Deadline = std::chrono::steady_clock::time_point;

class WorkerProcess {
public:
    // Starts the program of that name in the running program's folder, with
    // at most addressSpaceBytes of address space; none when it cannot be started.
    static std::unique_ptr<WorkerProcess> start(const std::string& program, std::size_t addressSpaceBytes);
    // Kills the worker if it still runs and waits for its end.
    ~WorkerProcess();
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;

    // Alive and silent: true for a started worker that waits for its first
    // message. One that ended, or wrote unasked, is no worker to hand work to.
    bool isWaiting() const;
    // false when the worker no longer reads (it ended) or the deadline passed first.
    bool send(std::string_view message, Deadline deadline);
    // The worker's next message; none when it ended, its message is longer
    // than maxBytes or the deadline passed first. The worker is then killed.
    std::optional<std::string> receive(std::size_t maxBytes, Deadline deadline);

private:
    WorkerProcess(pid_t pid, int socket) : pid_(pid), socket_(socket) {}
    void kill();

    pid_t pid_;
    int socket_;
    // Read from the socket past the last message received.
    std::string received_;
};

// The worker's side, on its standard input and output: the next message (none
// when the input ended or the message is longer than maxBytes), and writing one
// (false when the program no longer reads).
std::optional<std::string> receiveWorkerRequest(std::size_t maxBytes);
bool sendWorkerReply(std::string_view message);

}  // namespace sidecar_platform
