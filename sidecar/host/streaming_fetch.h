#pragma once

// One HTTP request whose body is handed, chunk by chunk as it arrives, to a
// sink of the caller's (a provider answer rebuilt while it streams, its
// DeltaEvents). The fetch knows nothing of what the body holds.

#include "host/fetch.h"

#include <string_view>

// Sees an answer while it arrives, on the session's queue. No call is made
// after fetchStreaming returned or threw, and a call in progress when the wait
// runs out finishes before fetchStreaming throws.
class StreamSink {
public:
    virtual ~StreamSink() = default;
    // The next body chunk (within the cap) of an answer with this status.
    virtual void received(int statusCode, std::string_view chunk) = 0;
    // The answer ended, whole or not; the last call.
    virtual void ended() {}
};

// Throws HostError "El proveedor ha tardado demasiado." when the wait (95 s
// unless a test says otherwise) runs out, and "La respuesta se ha
// interrumpido." on a transport failure, a missing response head or more than
// 8,000,000 body bytes. Without a sink the whole body is returned; with one,
// the sink has had every byte and the returned body is empty, so that a long
// answer is not held twice.
FetchResult fetchStreaming(const sidecar_platform::URLRequest& request, double wait = 95.0, StreamSink* sink = nullptr);
