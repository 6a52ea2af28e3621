#pragma once

// Routes one request to the handler of its action.

#include "host/json_values.h"

struct ResearchNetwork;

enum class RequestRoute {
    research,                  // "webRead", "webSearch", "documentRead"
    sync,                      // any action that begins with "sync"
    provider,                  // "chatgptLogin", and every request not for OpenAI
    providerUnderSessionLock,  // every other request whose provider is OpenAI
};

// The first matching route, tested in the order above (sign-in before the
// session lock).
RequestRoute routeForRequest(const Json& request);

// Runs the handler of the request's route and returns its reply unchanged;
// lets whatever the handler throws through. streamEvents: the request asked
// for DeltaEvents. Research requests go over the system's network.
Json dispatchRequest(const Json& request, bool streamEvents);

// The same with research requests over the given network.
Json dispatchRequest(const Json& request, bool streamEvents, const ResearchNetwork& research);
