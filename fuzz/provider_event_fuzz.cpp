// Fuzz target: reading one provider stream event without its whole tree must
// agree with reading the parsed tree, for any payload.

#include "providers/provider_event.h"
#include "provider_event_reference.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view payload(reinterpret_cast<const char*>(data), size);
    if (!sameReading(readProviderEvent(payload), readProviderEventThroughTree(payload))) std::abort();
    return 0;
}
