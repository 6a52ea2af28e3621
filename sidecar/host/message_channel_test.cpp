/*
 * Checks with tables of cases how the profile scope is taken from the command line and which
 * requests turn streaming on. The second test calls replyForBody directly with a recording
 * handler, so no frame is read or written.
 */
#include "host/message_channel.h"

#include "host/host_state.h"

#include <gtest/gtest.h>

TEST(HostState, ProfileScopeComesFromTheFirstOption) {
    // The first match wins, and the program-name position is searched too. An empty value gives an
    // empty scope, not "default", while a single leading hyphen is not recognised.
    const std::vector<std::pair<std::vector<const char*>, std::string>> cases = {
        {{"sidecar"}, "default"},
        {{"sidecar", "--profile-scope=work"}, "work"},
        {{"sidecar", "--profile-scope="}, ""},
        {{"sidecar", "--profile-scope=a", "--profile-scope=b"}, "a"},
        {{"sidecar", "--other", "--profile-scope=/home/u/p|x"}, "/home/u/p|x"},
        {{"--profile-scope=path-itself"}, "path-itself"},
        {{"sidecar", "-profile-scope=no"}, "default"},
    };
    for (const auto& [arguments, scope] : cases) {
        initializeHostState(static_cast<int>(arguments.size()), arguments.data());
        EXPECT_EQ(profileScope, scope);
    }
    EXPECT_EQ(keychainService, "dev.veleta.ai.integrated");
}

TEST(MessageChannel, StreamFlagIsSetOnlyByJSONTrue) {
    std::vector<bool> flags;
    const RequestHandler answerEmpty = [&](const Json&, bool streamEvents) {
        flags.push_back(streamEvents);
        return Json::object();
    };
    const std::vector<std::pair<const char*, bool>> cases = {
        {R"({"streamEvents":true})", true},
        {R"({"streamEvents":"true"})", false},
        {R"({"streamEvents":1})", false},
        {R"({})", false},
    };
    for (const auto& [body, expected] : cases) {
        flags.clear();
        replyForBody(body, answerEmpty);
        // Comparing the whole vector also proves that the handler ran exactly once for this body.
        EXPECT_EQ(flags, std::vector<bool>{expected}) << body;
    }
    // Bodies that are not objects reach no handler.
    flags.clear();
    replyForBody("[{\"streamEvents\":false}]", answerEmpty);
    replyForBody("broken", answerEmpty);
    EXPECT_TRUE(flags.empty());
}
