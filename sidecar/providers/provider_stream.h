#pragma once

// Rebuilds the single answer object of a provider question from the event
// stream that answered it, so that streamed and unstreamed answers are read
// alike. A rebuilder is handed the stream line by line, as EventLines cuts and
// reads it while the answer arrives, so that little work is left when the last
// byte is in; it keeps its first failure for finish().

#include "host/json_values.h"
#include "providers/event_lines.h"
#include "providers/provider_table.h"

#include <memory>
#include <string>
#include <string_view>

class StreamRebuilder {
public:
    virtual ~StreamRebuilder() = default;
    // The next line of the body. Never throws.
    virtual void line(const EventLine& line) = 0;
    // The rebuilt answer once every line was handed over; rest is what
    // followed the last line feed. Throws HostError.
    virtual Json finish(const EventLine& rest) = 0;
};

// The rebuilder for a provider's streams, chosen by its AnswerFormat.
//
// OpenAI Responses stream (AnswerFormat::responses): the `response` of the last "response.completed"
// event. Events are blocks ended by an empty line (CR LF read as LF); the
// payload of a block is its "data:" lines, each trimmed of horizontal space,
// joined with LF; an unterminated last block is ignored. finish() throws
// HostError:
//   "La respuesta de ChatGPT no es válida."  an event that is not an object
//       with a text `type`;
//   the generic sentence                     a payload that is not JSON;
//   one of three sentences chosen by `code`  an "error", "response.failed" or
//       "response.incomplete" event, also after a completed one;
//   "La conexión de ChatGPT se ha interrumpido antes de completar la
//       respuesta."                          no completed event.
//
// Anthropic Messages and Gemini streams: the text of every text event joined,
// and the usage objects merged one level deep, shaped as the provider's
// unstreamed answer (AnswerFormat::messages or generateContent). Each line is
// read on its own (the last one also without a line feed); unreadable lines
// are skipped. finish() throws HostError "El proveedor ha interrumpido la
// respuesta." for an error event, and "El proveedor no ha completado la
// respuesta." when no event marked the answer complete or no text arrived.
std::unique_ptr<StreamRebuilder> makeStreamRebuilder(Provider provider);

// A whole body through a rebuilder.
Json rebuildStream(StreamRebuilder& rebuilder, std::string_view body);
