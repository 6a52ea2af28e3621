#pragma once

// Test helper: a whole stream body through the sidecar's own rebuilders, as
// the tests, fuzzers and benchmarks read complete bodies. Header only, for
// the programs that link the providers layer.

#include "host/json_values.h"
#include "providers/provider_stream.h"

#include <string_view>

// An OpenAI Responses stream.
inline Json rebuildResponsesStream(std::string_view body) {
    return rebuildStream(*makeStreamRebuilder(Provider::openai), body);
}

// The text stream of provider (Anthropic or Gemini).
inline Json rebuildTextStream(std::string_view body, Provider provider) {
    return rebuildStream(*makeStreamRebuilder(provider), body);
}
