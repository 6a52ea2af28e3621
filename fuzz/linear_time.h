#pragma once

// A check for the fuzz targets of the HTML readers: a reader given a long
// repetition of an input must take time linear in its length. The bound is
// generous (a few microseconds a byte, about a hundred times what the readers
// need even with sanitizers), so only a reader that reads the page again for
// each tag, whose time grows with the square of the length, crosses it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

namespace fuzzing {

constexpr std::size_t kRepeatedBytes = 1 << 17;
constexpr double kSecondsPerByte = 8e-6;

// Whether this input is one of the one in sixty-four that are repeated, chosen
// by its bytes so that a run is reproducible.
inline bool repeatsInput(std::string_view input) {
    std::uint32_t hash = 2166136261u;
    for (unsigned char byte : input) hash = (hash ^ byte) * 16777619u;
    return !input.empty() && hash % 64 == 0;
}

inline std::string repeated(std::string_view input) {
    std::string page;
    page.reserve(kRepeatedBytes + input.size());
    while (page.size() < kRepeatedBytes) page.append(input);
    return page;
}

inline double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Runs read over page and aborts when it takes more than the linear bound.
template <typename Read>
void requireLinearTime(const std::string& page, Read read) {
    const double start = threadSeconds();
    read(page);
    if (threadSeconds() - start > kSecondsPerByte * static_cast<double>(page.size())) std::abort();
}

}  // namespace fuzzing
