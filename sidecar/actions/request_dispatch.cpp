#include "actions/request_dispatch.h"

#include "research/research_actions.h"
#include "sync/sync_actions.h"

#include "actions/provider_actions.h"
#include "chatgpt/session_lock.h"
#include "providers/delta_events.h"

RequestRoute routeForRequest(const Json& request) {
    const std::string action = stringValue(request, "action").value_or("");
    if (action == "webRead" || action == "webSearch" || action == "documentRead") return RequestRoute::research;
    if (action.starts_with("sync")) return RequestRoute::sync;
    if (action == "chatgptLogin") return RequestRoute::provider;
    if (providerNamed(stringValue(request, "provider").value_or("")) == Provider::openai)
        return RequestRoute::providerUnderSessionLock;
    return RequestRoute::provider;
}

namespace {

// The pages and search answers of a request with "streamEvents": true are
// scanned for provider text events as provider answers are.
StreamSinkFactory researchScan(bool streamEvents) {
    if (!streamEvents) return {};
    return [] { return std::make_unique<DeltaEventWriter>(); };
}

}  // namespace

Json dispatchRequest(const Json& request, bool streamEvents) {
    return dispatchRequest(request, streamEvents, systemResearchNetwork());
}

Json dispatchRequest(const Json& request, bool streamEvents, const ResearchNetwork& research) {
    switch (routeForRequest(request)) {
    case RequestRoute::research:
        return handleResearchAction(request, research, researchScan(streamEvents));
    case RequestRoute::sync:
        return handleSyncAction(request);
    case RequestRoute::providerUnderSessionLock:
        return withChatGPTSessionLock([&](const ChatGPTSessionLock& lock) {
            return handleProviderAction(readProviderRequest(request, streamEvents), &lock);
        });
    case RequestRoute::provider:
        break;
    }
    // The sign-in takes the session lock itself, twice and briefly: it waits up
    // to 240 s for the browser's redirect, and holding the lock for that long
    // would block every other sidecar process of the profile, while taking it
    // again inside a held lock would deadlock.
    return handleProviderAction(readProviderRequest(request, streamEvents));
}
