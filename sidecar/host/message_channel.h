#pragma once

// The sidecar's framed JSON channel: each frame is a 4-byte little-endian
// length followed by that many bytes of JSON. Requests arrive on standard
// input, replies and DeltaEvents leave on standard output, one whole frame at a
// time under one process-wide output lock.

#include "host/json_values.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

inline constexpr std::size_t kMaxRequestLength = 1'000'000;

// Writes one frame holding the compact serialisation of object. Never throws:
// an object that cannot be serialised is not written at all.
void writeMessage(const Json& object);

// Answers one request object: the reply to write, or a HostError whose
// sentence becomes the reply's "error". streamEvents: the request's
// "streamEvents" is JSON true.
using RequestHandler = std::function<Json(const Json& request, bool streamEvents)>;

// Reads, answers and writes requests one at a time until the input ends or a
// length outside 1..1,000,000 arrives.
void runRequestLoop(const RequestHandler& handler);

// The reply to one request body: a body that is not JSON gets the generic
// sentence, one that is not an object "Mensaje no válido."; otherwise handler
// answers with the stream flag read from "streamEvents". Never throws.
Json replyForBody(const std::string& body, const RequestHandler& handler);

// Test hook: frames go to fd instead of standard output.
void setMessageOutputForTesting(int fd);
