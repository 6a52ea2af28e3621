#pragma once

// The sidecar's framed JSON channel: each frame is a 4-byte little-endian
// length followed by that many bytes of JSON. Requests arrive on standard
// input, replies and DeltaEvents leave on standard output, one whole frame at a
// time under one process-wide output lock.

#include "json_values.h"

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

inline constexpr std::size_t kMaxRequestLength = 1'000'000;

// Exactly count bytes (count > 0) from standard input, or none when the input
// ends first; the bytes gathered until then are dropped.
std::optional<std::string> readExactly(std::size_t count);

// Writes one frame holding the compact serialisation of object. Never throws:
// an object that cannot be serialised is not written at all.
void writeMessage(const Json& object);

// The lock writeMessage holds while it writes a frame. Recursive, so a writer
// may hold it across a test and its writeMessage (see StreamingResponse).
std::recursive_mutex& outputLock();

// Where frames go: standard output unless a test hands another descriptor.
void setMessageOutput(int fd);

// Reads, answers and writes requests one at a time until the input ends or a
// length outside 1..1,000,000 arrives.
void runRequestLoop();

// The reply to one request body (the loop's steps from parsing to the reply).
Json replyForBody(const std::string& body);
