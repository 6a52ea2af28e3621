// Fuzz target: provider stream rebuilding. Any body, for every provider's
// stream format, must give a rebuilt answer or a HostError, never anything
// else, and the same outcome whether it arrives whole or in pieces.

#include "host/host_error.h"
#include "providers/provider_stream.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

struct Outcome {
    bool rebuilt = false;
    std::string value;  // the rebuilt answer as JSON, or the failure's sentence
    bool operator==(const Outcome&) const = default;
};

Outcome rebuild(const std::string& provider, std::string_view body, std::size_t pieceSize) {
    auto rebuilder = makeStreamRebuilder(provider);
    for (std::size_t at = 0; at < body.size(); at += pieceSize) rebuilder->append(body.substr(at, pieceSize));
    try {
        return {true, serializeJson(rebuilder->finish())};
    } catch (const HostError& error) {
        return {false, error.message()};
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte chooses how the body is cut into pieces.
    const std::size_t pieceSize = 1 + data[0] % 17;
    const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (const char* provider : {"openai", "anthropic", "google"}) {
        const Outcome whole = rebuild(provider, body, body.size() + 1);
        if (!(rebuild(provider, body, pieceSize) == whole)) std::abort();
    }
    return 0;
}
