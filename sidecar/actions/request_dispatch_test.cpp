/*
 * Checks the route chosen for each request without running a handler.
 */
#include "actions/request_dispatch.h"

#include <gtest/gtest.h>

TEST(RequestDispatch, RoutesByActionThenProvider) {
    using R = RequestRoute;
    // The rows with "openai" and a research, sync or sign-in action show that the action is tested
    // before the provider. "SyncExchange" and "OpenAI" show that both comparisons are
    // case-sensitive: the first misses the sync route, the second the lock.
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
