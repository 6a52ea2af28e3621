#pragma once

// Rebuilds the single answer object of a provider question from the event
// stream that answered it, so that streamed and unstreamed answers are read
// alike. The rebuilders take the body in pieces as it arrives, so that little
// work is left when the last byte is in; each keeps its first failure for
// finish().

#include "host/json_values.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

class StreamRebuilder {
public:
    virtual ~StreamRebuilder() = default;
    // The next bytes of the body. Never throws.
    virtual void append(std::string_view bytes) = 0;
    // The rebuilt answer once the whole body was appended; throws HostError.
    virtual Json finish() = 0;
};

// OpenAI Responses stream: the `response` of the last "response.completed"
// event. Events are blocks ended by an empty line (CR LF read as LF); an
// unterminated last block is ignored. finish() throws HostError:
//   "La respuesta de ChatGPT no es válida."  an event that is not an object
//       with a text `type`;
//   the generic sentence                     a payload that is not JSON;
//   one of three sentences chosen by `code`  an "error", "response.failed" or
//       "response.incomplete" event, also after a completed one;
//   "La conexión de ChatGPT se ha interrumpido antes de completar la
//       respuesta."                          no completed event.
std::unique_ptr<StreamRebuilder> makeResponsesStreamRebuilder();

// Anthropic Messages (provider "anthropic") and Gemini (any other provider)
// streams: the text of every text event joined, and the usage objects merged
// one level deep, shaped as the provider's unstreamed answer. Each line is
// read on its own (the last one also without a line feed); unreadable lines
// are skipped. finish() throws HostError "El proveedor ha interrumpido la
// respuesta." for an error event, and "El proveedor no ha completado la
// respuesta." when no event marked the answer complete or no text arrived.
std::unique_ptr<StreamRebuilder> makeTextStreamRebuilder(const std::string& provider);

// The rebuilder for a provider's streams: Responses for "openai", text otherwise.
std::unique_ptr<StreamRebuilder> makeStreamRebuilder(const std::string& provider);

// A whole body through the rebuilders above.
Json rebuildResponsesStream(std::string_view body);
Json rebuildTextStream(std::string_view body, const std::string& provider);
