/*
 * Picks a route from the action and provider of a request, then runs the matching handler, under
 * the session lock where the route asks for it.
 */
#include "actions/request_dispatch.h"

#include "research/research_actions.h"
#include "sync/sync_actions.h"

#include "chatgpt/session_lock.h"
#include "actions/provider_actions.h"

RequestRoute routeForRequest(const Json& request) {
    // A missing or non-string action becomes empty, so it matches no action and the provider
    // decides.
    const std::string action = stringValue(request, "action").value_or("");
    if (action == "webRead" || action == "webSearch" || action == "documentRead") return RequestRoute::research;
    if (action.starts_with("sync")) return RequestRoute::sync;
    if (action == "chatgptLogin") return RequestRoute::provider;
    if (stringValue(request, "provider") == "openai") return RequestRoute::providerUnderSessionLock;
    return RequestRoute::provider;
}

Json dispatchRequest(const Json& request) {
    switch (routeForRequest(request)) {
    case RequestRoute::research:
        return handleResearchAction(request);
    case RequestRoute::sync:
        return handleSyncAction(request);
    case RequestRoute::providerUnderSessionLock:
        // The lock spans the whole handler, so reading, refreshing and saving the account registry
        // happen as one step.
        return withChatGPTSessionLock([&] { return handleProviderAction(request); });
    case RequestRoute::provider:
        break;
    }
    return handleProviderAction(request);
}
