#pragma once

// One HTTP request collected chunk by chunk. While the answer arrives with
// status 200 and streamEventsEnabled is set, the body is read as a
// server-sent event stream and the text of provider text events goes to the
// application as DeltaEvent frames, at most one per 80 ms, with a last one when
// the answer ends. No DeltaEvent is written after fetchStreaming returns or
// throws.

#include "fetch.h"
#include "json_values.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Throws HostError "El proveedor ha tardado demasiado." when the wait (95 s
// unless a test says otherwise) runs out, and "La respuesta se ha
// interrumpido." on a transport failure, a missing response head or more than
// 8,000,000 body bytes.
//
// observer, when given, sees every body chunk (within the cap) on the
// session's queue as it arrives, and never after fetchStreaming returned or
// threw; the caller may read what it gathered once fetchStreaming returned.
using BodyObserver = std::function<void(std::string_view chunk)>;
FetchResult fetchStreaming(const platform::URLRequest& request, double wait = 95.0, BodyObserver observer = {});

// The text of one provider text event (OpenAI output_text delta, Anthropic
// text_delta, Gemini candidate parts that are not thoughts), or none.
std::optional<std::string> streamDeltaText(const Json& event);
