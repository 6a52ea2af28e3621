/*
 * Checks host state set-up, request routing and the stream flag, mostly with tables of inputs and
 * expected results. The first and last tests work on process-wide variables, so each case either
 * initialises them anew or sets a known starting value.
 */
#include "message_channel.h"

#include "host_state.h"
#include "request_dispatch.h"

#include <gtest/gtest.h>

// The first matching argument wins, even at index 0, and an empty value stays empty instead of
// becoming the default. A single dash does not match.
TEST(HostState, ProfileScopeComesFromTheFirstOption) {
    const std::vector<std::pair<std::vector<const char*>, std::string>> cases = {
        {{"sidecar"}, "default"},
        {{"sidecar", "--profile-scope=work"}, "work"},
        {{"sidecar", "--profile-scope="}, ""},
        {{"sidecar", "--profile-scope=a", "--profile-scope=b"}, "a"},
        {{"sidecar", "--other", "--profile-scope=/home/u/p|x"}, "/home/u/p|x"},
        {{"--profile-scope=path-itself"}, "path-itself"},
        {{"sidecar", "-profile-scope=no"}, "default"},
    };
    // The state is initialised repeatedly in one process; the last case expects "default" right
    // after "path-itself", so each call has to replace the earlier scope.
    for (const auto& [arguments, scope] : cases) {
        initializeHostState(static_cast<int>(arguments.size()), arguments.data());
        EXPECT_EQ(profileScope, scope);
    }
    EXPECT_EQ(keychainService, "dev.veleta.ai.integrated");
    EXPECT_EQ(supportedProviders, (std::vector<std::string>{"openai", "anthropic", "google"}));
}

TEST(RequestDispatch, RoutesByActionThenProvider) {
    using R = RequestRoute;
    // Research and sync actions win over the provider, and matching is case-sensitive:
    // "SyncExchange" is routed by its provider, and "OpenAI" does not count as "openai". The login
    // action takes the route without the session lock although its provider is openai.
    const std::vector<std::pair<const char*, R>> cases = {
        {R"({"action":"webRead","provider":"openai"})", R::research},
        {R"({"action":"webSearch"})", R::research},
        {R"({"action":"documentRead"})", R::research},
        {R"({"action":"sync"})", R::sync},
        {R"({"action":"syncExchange","provider":"openai"})", R::sync},
        {R"({"action":"SyncExchange","provider":"openai"})", R::providerUnderSessionLock},
        {R"({"action":"chatgptLogin","provider":"openai"})", R::provider},
        {R"({"action":"models","provider":"openai"})", R::providerUnderSessionLock},
        {R"({"provider":"openai"})", R::providerUnderSessionLock},
        {R"({"action":7,"provider":"anthropic"})", R::provider},
        {R"({"action":"models","provider":"OpenAI"})", R::provider},
        {R"({})", R::provider},
    };
    for (const auto& [text, route] : cases) EXPECT_EQ(routeForRequest(Json::parse(text)), route) << text;
}

TEST(MessageChannel, StreamFlagIsSetOnlyByJSONTrue) {
    const std::vector<std::pair<const char*, bool>> cases = {
        {R"({"streamEvents":true})", true},
        {R"({"streamEvents":"true"})", false},
        {R"({"streamEvents":1})", false},
        {R"({})", false},
    };
    for (const auto& [body, expected] : cases) {
        // Starting from the opposite value makes a call that leaves the flag untouched fail the
        // case.
        streamEventsEnabled = !expected;
        replyForBody(body);
        EXPECT_EQ(streamEventsEnabled, expected) << body;
    }
    // Bodies that are not objects leave the flag as it was.
    streamEventsEnabled = true;
    // The false inside the array would clear the flag if fields were looked up before the body is
    // known to be an object.
    replyForBody("[{\"streamEvents\":false}]");
    replyForBody("broken");
    EXPECT_TRUE(streamEventsEnabled);
}
