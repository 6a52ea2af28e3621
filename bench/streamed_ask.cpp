// CPU time and peak memory of a streamed "ask" whose answer is an 8 MB event
// stream, for each provider's stream format, through the real sidecar binary
// and keyring against a fake provider on loopback; next to the reference of a
// JavaScript client reading the same streams: eventsource-parser plus
// JSON.parse of every event, in Node (bench/node/).
//
//   (cd bench/node && npm ci)                  once: the pinned eventsource-parser
//   scripts/with-keyring.sh build/bin/bench_streamed_ask [asks]
//
// Each format is measured in two shapes of stream, each the longest that fits
// in 8,000,000 bytes (the streaming fetch's cap): the fake provider's plain one
// of two-character deltas, and the shape real answers have (event lines, ids,
// indexes, usage in every Gemini event, the whole text again in the OpenAI
// completed event) with one-word deltas. Per format the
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

// Streams in the shape real answers have, of one-word deltas: the opening
// events, one event per word, the closing events for the whole text.
struct RealShape {
    bool repeatsText;  // the closing events hold the whole text again
    std::string (*opening)();
    std::string (*delta)(std::size_t index, const std::string& word);
    std::string (*closing)(std::size_t words, const std::string& text);
};

const std::string kItemId = "msg_0123456789abcdef0123456789abcdef0123";  // 40 characters

std::string quoted(const std::string& text) { return Json(text).dump(); }

const RealShape kRealShapes[] = {
    {true,
     [] {
         return std::string(
             "event: response.created\ndata: {\"type\":\"response.created\",\"sequence_number\":0,"
             "\"response\":{\"id\":\"resp_0123456789abcdef\",\"object\":\"response\",\"created_at\":"
             "1767225600,\"status\":\"in_progress\",\"model\":\"gpt-5\",\"output\":[],\"usage\":null}}\n\n");
     },
     [](std::size_t index, const std::string& word) {
         return "event: response.output_text.delta\ndata: "
                "{\"type\":\"response.output_text.delta\",\"sequence_number\":" +
                std::to_string(index + 1) + ",\"item_id\":\"" + kItemId +
                "\",\"output_index\":0,\"content_index\":0,\"delta\":" + quoted(word) + ",\"logprobs\":[]}\n\n";
     },
     [](std::size_t words, const std::string& text) {
         return "event: response.completed\ndata: {\"type\":\"response.completed\",\"sequence_number\":" +
                std::to_string(words + 1) +
                ",\"response\":{\"id\":\"resp_0123456789abcdef\",\"object\":\"response\",\"created_at\":1767225600,"
                "\"status\":\"completed\",\"model\":\"gpt-5\",\"output\":[{\"id\":\"" +
                kItemId +
                "\",\"type\":\"message\",\"status\":\"completed\",\"role\":\"assistant\",\"content\":[{\"type\":"
                "\"output_text\",\"annotations\":[],\"logprobs\":[],\"text\":" +
                quoted(text) +
                "}]}],\"usage\":{\"input_tokens\":12,\"input_tokens_details\":{\"cached_tokens\":0},"
                "\"output_tokens\":" +
                std::to_string(words) +
                ",\"output_tokens_details\":{\"reasoning_tokens\":0},\"total_tokens\":" + std::to_string(words + 12) +
                "}}}\n\n";
     }},
    {false,
     [] {
         return std::string(
             "event: message_start\ndata: "
             "{\"type\":\"message_start\",\"message\":{\"id\":\"msg_01ABCDEFGHIJKLMNOPQRSTUV\","
             "\"type\":\"message\",\"role\":\"assistant\",\"model\":\"claude-sonnet-4-5\",\"content\":[],"
             "\"stop_reason\":null,\"stop_sequence\":null,\"usage\":{\"input_tokens\":12,"
             "\"cache_creation_input_tokens\":0,\"cache_read_input_tokens\":0,\"output_tokens\":1}}}\n\n"
             "event: content_block_start\ndata: {\"type\":\"content_block_start\",\"index\":0,\"content_block\":"
             "{\"type\":\"text\",\"text\":\"\"}}\n\n");
     },
     [](std::size_t, const std::string& word) {
         return "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":"
                "\"text_delta\",\"text\":" +
                quoted(word) + "}}\n\n";
     },
     [](std::size_t words, const std::string&) {
         return "event: content_block_stop\ndata: {\"type\":\"content_block_stop\",\"index\":0}\n\n"
                "event: message_delta\ndata: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"end_turn\","
                "\"stop_sequence\":null},\"usage\":{\"output_tokens\":" +
                std::to_string(words) + "}}\n\nevent: message_stop\ndata: {\"type\":\"message_stop\"}\n\n";
     }},
    {false, [] { return std::string(); },
     [](std::size_t index, const std::string& word) {
         return "data: {\"candidates\":[{\"content\":{\"parts\":[{\"text\":" + quoted(word) +
                "}],\"role\":\"model\"},\"index\":0}],\"usageMetadata\":{\"promptTokenCount\":12,"
                "\"candidatesTokenCount\":" +
                std::to_string(index + 1) + ",\"totalTokenCount\":" + std::to_string(index + 13) +
                "},\"modelVersion\":\"gemini-2.5-flash\",\"responseId\":\"AbCdEfGhIjKlMnOpQrStUvWx\"}\r\n\r\n";
     },
     [](std::size_t words, const std::string&) {
         return "data: {\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"\"}],\"role\":\"model\"},"
                "\"finishReason\":\"STOP\",\"index\":0}],\"usageMetadata\":{\"promptTokenCount\":12,"
                "\"candidatesTokenCount\":" +
                std::to_string(words) + ",\"totalTokenCount\":" + std::to_string(words + 12) +
                "},\"modelVersion\":\"gemini-2.5-flash\",\"responseId\":\"AbCdEfGhIjKlMnOpQrStUvWx\"}\r\n\r\n";
     }},
};

// The longest real-shaped stream that fits in the cap. The closing events
// grow only with the text they repeat, by its length (plain ASCII words), and
// with the digits of the counts.
std::string realStreamFillingTheCap(const RealShape& shape) {
    static const char* const kWords[] = {"La ",       "respuesta ", "llega ", "palabra ", "a ",
                                         "palabra, ", "como ",      "en ",    "una ",     "conversación ",
                                         "real ",     "con ",       "el ",    "modelo. "};
    std::string body = shape.opening();
    const std::size_t closingWithoutText = shape.closing(0, "").size() + 8;  // room for the counts
    std::string text;
    for (std::size_t index = 0;; ++index) {
        const std::string word = kWords[index % std::size(kWords)];
        std::string event = shape.delta(index, word);
        if (body.size() + event.size() + closingWithoutText + (shape.repeatsText ? text.size() + word.size() : 0) >
            kMaxBodyBytes) {
            return body + shape.closing(index, text);
        }
        body += event;
        text += word;
    }
}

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
// The answer is the fake's stream of pieces, or fixedStream when it is not empty.
std::optional<AskFigures> measureAsks(const Format& format, const std::vector<std::string>& pieces,
                                      const std::string& fixedStream, int asks) {
    FakeProvider fake;
    fake.setAnswerPieces(pieces);
    fake.setStreamPacing(kEventsPerWrite, std::chrono::microseconds(0));

    const TestProfile profile(
        {{"openaiBaseURL", fake.baseURL()}, {"anthropicBaseURL", fake.baseURL()}, {"geminiBaseURL", fake.baseURL()}});

    AskFigures figures;
    figures.bodyBytes = fixedStream.empty() ? format.stream(pieces).size() : fixedStream.size();
    {
        SidecarProcess sidecar({"--profile-scope=" + profile.scope()});
        const Json connected =
            sidecar.request(Json{{"action", "connect"}, {"provider", format.provider}, {"key", format.key}});
        if (connected.value("connected", false) != true) {
            std::fprintf(stderr, "%s: connect failed: %s\n", format.provider, connected.dump().c_str());
            return std::nullopt;
        }
        if (!fixedStream.empty()) fake.answerEverythingWith({200, "text/event-stream", fixedStream});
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
    struct Row {
        std::string shape, provider, file;
        AskFigures figures;
    };
    std::vector<Row> rows;
    for (const char* shape : {"plain", "real"}) {
        for (std::size_t i = 0; i < std::size(kFormats); ++i) {
            const Format& format = kFormats[i];
            const bool real = std::string_view(shape) == "real";
            const std::vector<std::string> pieces = real ? std::vector<std::string>{} : piecesFillingTheCap(format);
            const std::string stream = real ? realStreamFillingTheCap(kRealShapes[i]) : format.stream(pieces);
            const std::string path = folder + "/" + shape + "-" + format.provider + ".sse";
            std::ofstream(path, std::ios::binary) << stream;
            const std::optional<AskFigures> figures = measureAsks(format, pieces, real ? stream : "", asks);
            if (!figures) return 1;
            rows.push_back({shape, format.provider, path, *figures});
        }
    }
    std::vector<std::pair<std::string, std::string>> files;
    for (const Row& row : rows) files.emplace_back(row.shape + "-" + row.provider, row.file);
    const std::optional<Json> node = nodeFigures(files, asks);
    std::filesystem::remove_all(folder);
    if (!node) {
        std::fprintf(stderr, "the Node reference did not run: (cd bench/node && npm ci) first\n");
        return 1;
    }

    std::printf("%-6s %-10s %8s %11s %8s %6s %14s %11s\n", "shape", "format", "body MB", "sidecar ms", "node ms",
                "ratio", "peak +MB", "DeltaEvents");
    for (const Row& row : rows) {
        const AskFigures& figures = row.figures;
        const double nodeMilliseconds = node->value(row.shape + "-" + row.provider, 0.0);
        std::printf("%-6s %-10s %8.2f %11.1f %8.1f %6.2f %7.2f (%.2fx) %11zu\n", row.shape.c_str(),
                    row.provider.c_str(), figures.bodyBytes / 1e6, figures.cpuMilliseconds, nodeMilliseconds,
                    figures.cpuMilliseconds / nodeMilliseconds, figures.peakGrowth / 1e6,
                    static_cast<double>(figures.peakGrowth) / static_cast<double>(figures.bodyBytes), figures.frames);
    }
    std::printf(
        "CPU: mean per ask over %d asks (Node: %d parses), each after one warm-up; peak: VmHWM growth over "
        "VmRSS during the first ask, and as a multiple of the body\n",
        asks, asks);
    return 0;
}
