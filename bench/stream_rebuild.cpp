// Time to rebuild one answer from a complete event stream of many small text
// deltas, for each provider's stream format, with the text measures of the
// "ask" reply.
//
//   build/bin/bench_stream_rebuild [deltas]

#include "stream_rebuild.h"
#include "actions/provider_actions.h"
#include "fake_provider.h"
#include "providers/provider_stream.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace {

// The median of a few runs, in milliseconds.
double medianMilliseconds(const std::function<void()>& run) {
    std::vector<double> times;
    for (int i = 0; i < 7; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t deltas = argc > 1 ? std::stoul(argv[1]) : 100'000;
    const std::vector<std::string> pieces(deltas, "ab");
    const struct {
        const char* provider;
        std::string body;
    } streams[] = {
        {"openai", FakeProvider::openaiStream(pieces)},
        {"anthropic", FakeProvider::anthropicStream(pieces)},
        {"google", FakeProvider::geminiStream(pieces)},
    };
    for (const auto& stream : streams) {
        const std::string provider = stream.provider;
        Json answer;
        const double rebuild = medianMilliseconds([&] {
            answer = provider == "openai" ? rebuildResponsesStream(stream.body)
                                          : rebuildTextStream(stream.body, *providerNamed(provider));
        });
        const double reply = medianMilliseconds([&] { askReply(*providerNamed(provider), answer); });
        std::printf("%-10s %zu deltas, %.1f MB: rebuild %.1f ms (%.0f MB/s), ask reply %.1f ms\n", stream.provider,
                    deltas, stream.body.size() / 1e6, rebuild, stream.body.size() / 1e3 / rebuild, reply);
    }
    return 0;
}
