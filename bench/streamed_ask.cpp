// A streamed "ask" of a long answer made of many small text deltas, from a
// fake provider on loopback through the real sidecar binary and keyring.
// Prints the DeltaEvent frames written, the sidecar's CPU time during the
// answer against the stream's duration, and the time from the provider's last
// byte to the reply.
//
//   scripts/with-keyring.sh build/bin/bench_streamed_ask [deltas] [seconds] [openai|google]

#include "fake_provider.h"
#include "sidecar_process.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// User plus system CPU time of a process, all its threads, in seconds.
double cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) utime = std::stoll(field);
        if (index == 15) {
            stime = std::stoll(field);
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

const std::string kKey = "bench-key-0123456789";

double milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

}  // namespace

int main(int argc, char** argv) {
    const std::size_t deltas = argc > 1 ? std::stoul(argv[1]) : 100'000;
    const double seconds = argc > 2 ? std::stod(argv[2]) : 10.0;
    const std::string provider = argc > 3 ? argv[3] : "openai";
    if (!std::getenv("FENLOW_TEST_KEYRING")) {
        std::fprintf(stderr, "run under scripts/with-keyring.sh\n");
        return 1;
    }

    // The answer is written in 1,000 even batches over the given duration.
    constexpr std::size_t kWrites = 1000;
    FakeProvider fake;
    fake.expectKeys({.openai = kKey, .anthropic = kKey, .gemini = kKey});
    fake.setAnswerPieces(std::vector<std::string>(deltas, "ab"));
    fake.setStreamPacing((deltas + kWrites - 1) / kWrites,
                         std::chrono::microseconds(static_cast<long long>(seconds * 1e6 / kWrites)));

    std::string folder = (std::filesystem::temp_directory_path() / "bench-profile-XXXXXX").string();
    if (!mkdtemp(folder.data())) return 1;
    std::ofstream(folder + "/sidecar-settings.json")
        << Json{{"openaiBaseURL", fake.baseURL()}, {"geminiBaseURL", fake.baseURL()}}.dump();

    int status = 0;
    {
        SidecarProcess sidecar({"--profile-scope=" + folder});
        const Json connected = sidecar.request(Json{{"action", "connect"}, {"provider", provider}, {"key", kKey}});
        if (connected.value("connected", false) != true) {
            std::fprintf(stderr, "connect failed: %s\n", connected.dump().c_str());
            return 1;
        }

        const double cpuBefore = cpuSeconds(sidecar.pid());
        sidecar.send(Json{{"action", "ask"},
                          {"provider", provider},
                          {"model", provider == "google" ? "gemini-2.5-flash" : "gpt-5"},
                          {"prompt", "Escribe mucho."},
                          {"streamEvents", true}});
        std::size_t frames = 0;
        std::size_t streamedBytes = 0;
        Json reply;
        for (;;) {
            std::optional<Json> message = sidecar.readMessage(std::chrono::seconds(120));
            if (!message) {
                std::fprintf(stderr, "no reply\n");
                return 1;
            }
            if (message->contains("event")) {
                ++frames;
                streamedBytes += (*message)["text"].get<std::string>().size();
                continue;
            }
            reply = *message;
            break;
        }
        const Clock::time_point replied = Clock::now();
        const double cpu = cpuSeconds(sidecar.pid()) - cpuBefore;
        const double streamSeconds = std::chrono::duration<double>(fake.lastStreamByte() - fake.firstStreamByte()).count();

        if (reply.contains("error")) {
            std::fprintf(stderr, "ask failed: %s\n", reply.dump().c_str());
            status = 1;
        }
        std::printf("provider                    %s\n", provider.c_str());
        std::printf("text deltas sent            %zu\n", deltas);
        std::printf("stream duration             %.3f s\n", streamSeconds);
        std::printf("DeltaEvent frames written   %zu (%zu bytes of text)\n", frames, streamedBytes);
        std::printf("reply text                  %zu bytes\n", reply.value("text", std::string()).size());
        std::printf("sidecar CPU during answer   %.3f s (%.2f%% of the stream)\n", cpu, 100.0 * cpu / streamSeconds);
        std::printf("last provider byte -> reply %.1f ms\n", milliseconds(replied - fake.lastStreamByte()));
    }
    std::filesystem::remove_all(folder);
    return status;
}
