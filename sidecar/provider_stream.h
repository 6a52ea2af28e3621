#pragma once

// Rebuilds the single answer object of a provider question from the complete
// server-sent event stream that answered it, so that streamed and unstreamed
// answers are read alike.

#include "json_values.h"

#include <string>
#include <string_view>

// OpenAI Responses stream: the `response` of the last "response.completed"
// event. Events are blocks ended by an empty line; an unterminated last block
// is ignored. Throws HostError:
//   "La respuesta de ChatGPT no es válida."  an event that is not an object
//       with a text `type`;
//   the generic sentence                     a payload that is not JSON;
//   one of three sentences chosen by `code`  an "error", "response.failed" or
//       "response.incomplete" event, also after a completed one;
//   "La conexión de ChatGPT se ha interrumpido antes de completar la
//       respuesta."                          no completed event.
Json rebuildResponsesStream(std::string_view body);

// Anthropic Messages (provider "anthropic") and Gemini (any other provider)
// streams: the text of every text event joined, and the usage objects merged
// one level deep, shaped as the provider's unstreamed answer. Unreadable lines
// are skipped. Throws HostError "El proveedor ha interrumpido la respuesta."
// for an error event, and "El proveedor no ha completado la respuesta." when
// no event marked the answer complete or no text arrived.
Json rebuildTextStream(std::string_view body, const std::string& provider);
