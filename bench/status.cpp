// The "status" action through the real sidecar binary and keyring, with a key
// stored for each of the three providers: each answer tests three items for
// presence. Prints the median and 90th percentile of the reply time.
//
//   scripts/with-keyring.sh build/bin/bench_status [requests]

#include "fake_provider.h"
#include "sidecar_process.h"
#include "test_profile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    const std::size_t requests = argc > 1 ? std::stoul(argv[1]) : 500;
    if (!std::getenv("FENLOW_TEST_KEYRING")) {
        std::fprintf(stderr, "run under scripts/with-keyring.sh\n");
        return 1;
    }
    FakeProvider provider;
    TestProfile profile({{"openaiBaseURL", provider.baseURL()},
                         {"anthropicBaseURL", provider.baseURL()},
                         {"geminiBaseURL", provider.baseURL()}});
    auto sidecar = profile.start();
    for (const auto& [name, key] : {std::pair{"openai", "sk-openai-0123456789"},
                                    {"anthropic", "sk-ant-0123456789"},
                                    {"google", "AIza0123456789"}}) {
        const Json reply = sidecar->request(Json{{"action", "connect"}, {"provider", name}, {"key", key}});
        if (reply.value("connected", false) != true) {
            std::fprintf(stderr, "connect %s failed: %s\n", name, reply.dump().c_str());
            return 1;
        }
    }
    std::vector<double> times;
    for (std::size_t i = 0; i < requests; ++i) {
        const Clock::time_point start = Clock::now();
        const Json reply = sidecar->request(Json{{"action", "status"}});
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (reply["connected"].size() != 3) {
            std::fprintf(stderr, "unexpected status: %s\n", reply.dump().c_str());
            return 1;
        }
    }
    std::sort(times.begin(), times.end());
    std::printf("\"status\" with three stored keys, %zu requests: p50 %.2f ms, p90 %.2f ms\n", requests,
                times[times.size() / 2], times[times.size() * 9 / 10]);
    return 0;
}
