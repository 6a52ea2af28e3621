// FenlowCredentialExchange closed by the application while an import it
// started is still queued on the main run loop. A program of its own, so that
// nothing else holds the library open.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "fenlow/credential_exchange.h"
#include "fixture_export_service.h"
#include "platform/main_run_loop.h"
#include "platform/user_activity.h"

namespace {

using ReceiveFunction = bool (*)(void*, CredentialImportCompletion);

int completions = 0;

void countCompletion(void*, bool) { ++completions; }

TEST(CredentialExchangeUnloadTest, AnImportQueuedWhenTheLibraryIsClosedStillCompletes) {
    FixtureExportService service;
    const exchange_platform::UUID token = service.add(R"({"accounts": []})");
    exchange_platform::UserActivity activity{
        std::string(exchange_platform::kCredentialExchangeActivity),
        exchange_platform::UserInfo{
            {std::string(exchange_platform::kCredentialImportToken), token}}};

    void* library = dlopen(CREDENTIAL_EXCHANGE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto receive =
        reinterpret_cast<ReceiveFunction>(dlsym(library, "fenlow_receive_credential_exchange"));
    ASSERT_NE(receive, nullptr) << dlerror();
    ASSERT_TRUE(receive(&activity, countCompletion));
    ASSERT_EQ(dlclose(library), 0) << dlerror();

    EXPECT_TRUE(exchange_platform::MainRunLoop::shared().runUntil([] { return completions > 0; },
                                                                  std::chrono::seconds(20)));
    exchange_platform::MainRunLoop::shared().runUntilIdle();
    EXPECT_EQ(completions, 1);
}

}  // namespace
