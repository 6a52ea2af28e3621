// Fuzz target: reading provider stream events without their whole tree must
// agree with reading the parsed tree, for any payload: read on its own, and
// read one after another by the same reader, as a stream's events are (each
// line of the input is one payload), so that nothing of an earlier event
// leaks into a later one.

#include "provider_event_reference.h"
#include "providers/provider_event.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (!sameReading(ProviderEventReader().read(input), readProviderEventThroughTree(input))) std::abort();
    ProviderEventReader reader;
    for (std::string_view rest = input;;) {
        const std::size_t feed = rest.find('\n');
        const std::string_view payload = rest.substr(0, feed);
        if (!sameReading(reader.read(payload), readProviderEventThroughTree(payload))) std::abort();
        if (feed == std::string_view::npos) break;
        rest.remove_prefix(feed + 1);
    }
    return 0;
}
