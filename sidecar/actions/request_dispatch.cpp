#include "actions/request_dispatch.h"

#include "research/research_actions.h"
#include "sync/sync_actions.h"

#include "actions/provider_actions.h"
#include "chatgpt/session_lock.h"
#include "host/host_state.h"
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
StreamSinkFactory researchScan() {
    if (!streamEventsEnabled) return {};
    return [] { return std::make_unique<DeltaEventWriter>(); };
}

}  // namespace

Json dispatchRequest(const Json& request) { return dispatchRequest(request, systemResearchNetwork()); }

Json dispatchRequest(const Json& request, const ResearchNetwork& research) {
    switch (routeForRequest(request)) {
    case RequestRoute::research:
        return handleResearchAction(request, research, researchScan());
    case RequestRoute::sync:
        return handleSyncAction(request);
    case RequestRoute::providerUnderSessionLock:
        return withChatGPTSessionLock([&] { return handleProviderAction(readProviderRequest(request)); });
    case RequestRoute::provider:
        break;
    }
    return handleProviderAction(readProviderRequest(request));
}
