#pragma once

// Runs the built sidecar as a child process and speaks its framed protocol:
// 4-byte little-endian length, then JSON.

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

class SidecarProcess {
public:
    // Starts the sidecar at its built path with these arguments.
    explicit SidecarProcess(const std::vector<std::string>& arguments);
    ~SidecarProcess();
    SidecarProcess(const SidecarProcess&) = delete;
    SidecarProcess& operator=(const SidecarProcess&) = delete;

    static std::string frame(const std::string& body);
    void writeRaw(const std::string& bytes);
    void send(const nlohmann::json& request) { writeRaw(frame(request.dump())); }
    void closeInput();

    // The next frame's body, or none when the output ends or the time runs out.
    std::optional<std::string> readFrame(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    std::optional<nlohmann::json> readMessage(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // The reply to one request: DeltaEvents before it go into deltas.
    nlohmann::json request(const nlohmann::json& request, std::vector<std::string>* deltas = nullptr);

    // Everything left on standard output until it closes.
    std::string readToEnd(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    pid_t pid() const { return pid_; }
    // The exit status once the process ended (-1 when it was killed by a signal).
    int waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(30));

private:
    bool readBytes(std::string& into, std::size_t count, std::chrono::steady_clock::time_point deadline);

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::optional<int> exitStatus_;
};
