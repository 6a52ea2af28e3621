// CPU time and peak memory of a streamed "ask" whose answer is an 8 MB event
// stream, for each provider's stream format, through the real sidecar binary
// and keyring against a fake provider on loopback; next to the reference of a
// JavaScript client reading the same streams: eventsource-parser plus
// JSON.parse of every event, in Node (bench/node/).
//
//   (cd bench/node && npm ci)                  once: the pinned eventsource-parser
//   scripts/with-keyring.sh build/bin/bench_streamed_ask [asks]
//
// Each format's answer is the longest stream of two-character text deltas
// that fits in 8,000,000 bytes (the streaming fetch's cap). Per format the
// bench starts a fresh sidecar, connects, asks once to warm up and then
// `asks` times more (default 10): the sidecar's CPU per ask is the CPU time of
// those asks divided by their number, from sending each request to its reply
// (DeltaEvents included); the process's CPU clock counts in 10 ms ticks, so
// the figure is only as exact as 10 ms over the number of asks. Node's figure
// is the same mean over as many parses of the same stream, written to a file,
// after one warm-up parse. Peak memory is the growth of the sidecar's VmHWM
// during the warm-up ask (its first) above its VmRSS before it, against the
// body's size.

#include "fake_provider.h"
#include "sidecar_process.h"
#include "test_profile.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using Json = nlohmann::json;

namespace {

constexpr std::size_t kMaxBodyBytes = 8'000'000;
constexpr std::size_t kEventsPerWrite = 256;

struct Format {
    const char* provider;
    const char* model;
    const char* key;
    std::string (*stream)(const std::vector<std::string>&);
};

const Format kFormats[] = {
    {"openai", "gpt-5", "sk-openai-0123456789", FakeProvider::openaiStream},
    {"anthropic", "claude-sonnet-4-5", "sk-ant-0123456789", FakeProvider::anthropicStream},
    {"google", "gemini-2.5-flash", "AIza0123456789", FakeProvider::geminiStream},
};

// User plus system CPU time of a process, all its threads, in milliseconds.
double cpuMilliseconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long long ticks = 0;
    for (int index = 3; fields >> field && index <= 15; ++index)
        if (index == 14 || index == 15) ticks += std::stoll(field);
    return 1000.0 * static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A "VmRSS"-like line of /proc/PID/status, in bytes.
std::size_t statusBytes(pid_t pid, const std::string& name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(name + ":")) return std::stoull(line.substr(name.size() + 1)) * 1024;
    return 0;
}

// Starts the process's VmHWM again from its present VmRSS.
void resetPeak(pid_t pid) { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }

// The longest list of "ab" deltas whose stream fits in the cap: a stream
// grows by the same number of bytes with every delta.
std::vector<std::string> piecesFillingTheCap(const Format& format) {
    const std::size_t empty = format.stream({}).size();
    const std::size_t perDelta = format.stream({"ab"}).size() - empty;
    return std::vector<std::string>((kMaxBodyBytes - empty) / perDelta, "ab");
}

struct AskFigures {
    std::size_t bodyBytes = 0;
    double cpuMilliseconds = 0;  // mean per ask, after the first
    std::size_t peakGrowth = 0;  // VmHWM above VmRSS, first ask
    std::size_t frames = 0;      // DeltaEvents of the first ask
};

// Asks the sidecar once and then `asks` times; nullopt (with the reason on
// standard error) when an ask fails.
std::optional<AskFigures> measureAsks(const Format& format, const std::vector<std::string>& pieces, int asks) {
    FakeProvider fake;
    fake.setAnswerPieces(pieces);
    fake.setStreamPacing(kEventsPerWrite, std::chrono::microseconds(0));

    const TestProfile profile(
        {{"openaiBaseURL", fake.baseURL()}, {"anthropicBaseURL", fake.baseURL()}, {"geminiBaseURL", fake.baseURL()}});

    AskFigures figures;
    figures.bodyBytes = format.stream(pieces).size();
    {
        SidecarProcess sidecar({"--profile-scope=" + profile.scope()});
        const Json connected =
            sidecar.request(Json{{"action", "connect"}, {"provider", format.provider}, {"key", format.key}});
        if (connected.value("connected", false) != true) {
            std::fprintf(stderr, "%s: connect failed: %s\n", format.provider, connected.dump().c_str());
            return std::nullopt;
        }
        const Json ask{{"action", "ask"},
                       {"provider", format.provider},
                       {"model", format.model},
                       {"prompt", "Escribe mucho."},
                       {"streamEvents", true}};
        double timedStart = 0;
        for (int round = 0; round <= asks; ++round) {
            const std::size_t residentBefore = statusBytes(sidecar.pid(), "VmRSS");
            if (round == 0) resetPeak(sidecar.pid());
            if (round == 1) timedStart = cpuMilliseconds(sidecar.pid());
            std::vector<std::string> deltas;
            const Json reply = sidecar.request(ask, &deltas);
            if (!reply.contains("text")) {
                std::fprintf(stderr, "%s: ask failed: %s\n", format.provider, reply.dump().c_str());
                return std::nullopt;
            }
            if (round == 0) {
                figures.peakGrowth = statusBytes(sidecar.pid(), "VmHWM") - residentBefore;
                figures.frames = deltas.size();
            }
        }
        figures.cpuMilliseconds = (cpuMilliseconds(sidecar.pid()) - timedStart) / asks;
    }
    return figures;
}

// Node's mean CPU per parse of each stream file, by format name.
std::optional<Json> nodeFigures(const std::vector<std::pair<std::string, std::string>>& files, int runs) {
    std::string command = "node " FENLOW_NODE_REFERENCE " " + std::to_string(runs);
    for (const auto& [name, path] : files) command += " " + name + "=" + path;
    FILE* output = popen(command.c_str(), "r");
    if (!output) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, output)) > 0;) text.append(buffer, n);
    if (pclose(output) != 0) return std::nullopt;
    Json figures = Json::parse(text, nullptr, false);
    if (!figures.is_object()) return std::nullopt;
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    const int asks = argc > 1 ? std::stoi(argv[1]) : 10;
    if (!std::getenv("FENLOW_TEST_KEYRING")) {
        std::fprintf(stderr, "run under scripts/with-keyring.sh\n");
        return 1;
    }

    std::string folder = (std::filesystem::temp_directory_path() / "bench-streams-XXXXXX").string();
    if (!mkdtemp(folder.data())) return 1;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<AskFigures> sidecarFigures;
    for (const Format& format : kFormats) {
        const std::vector<std::string> pieces = piecesFillingTheCap(format);
        const std::string path = folder + "/" + format.provider + ".sse";
        std::ofstream(path, std::ios::binary) << format.stream(pieces);
        files.emplace_back(format.provider, path);
        const std::optional<AskFigures> figures = measureAsks(format, pieces, asks);
        if (!figures) return 1;
        sidecarFigures.push_back(*figures);
    }
    const std::optional<Json> node = nodeFigures(files, asks);
    std::filesystem::remove_all(folder);
    if (!node) {
        std::fprintf(stderr, "the Node reference did not run: (cd bench/node && npm ci) first\n");
        return 1;
    }

    std::printf("%-10s %10s %12s %10s %8s %14s %12s\n", "format", "body MB", "sidecar ms", "node ms", "ratio",
                "peak +MB", "DeltaEvents");
    for (std::size_t i = 0; i < files.size(); ++i) {
        const AskFigures& figures = sidecarFigures[i];
        const double nodeMilliseconds = node->value(files[i].first, 0.0);
        std::printf("%-10s %10.2f %12.1f %10.1f %8.2f %8.2f (%.2fx) %12zu\n", files[i].first.c_str(),
                    figures.bodyBytes / 1e6, figures.cpuMilliseconds, nodeMilliseconds,
                    figures.cpuMilliseconds / nodeMilliseconds, figures.peakGrowth / 1e6,
                    static_cast<double>(figures.peakGrowth) / static_cast<double>(figures.bodyBytes), figures.frames);
    }
    std::printf("CPU: mean per ask over %d asks (Node: %d parses), each after one warm-up; peak: VmHWM growth over "
                "VmRSS during the first ask, and as a multiple of the body\n",
                asks, asks);
    return 0;
}
