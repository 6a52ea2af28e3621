/*
 * Answers export requests from a table of documents keyed by random tokens: the installed callback
 * counts each request and looks its token up under the mutex, then a new thread delivers or fails
 * the reply.
 */
#include "fixture_export_service.h"

#include <optional>
#include <utility>

FixtureExportService::FixtureExportService() {
    platform::installCredentialExportService(
        [this](const platform::UUID& token, platform::CredentialExportReply reply) {
            answer(token, std::move(reply));
        });
}

FixtureExportService::~FixtureExportService() {
    // Comes before the joins because the installed callback captures this object's address.
    platform::installCredentialExportService({});
    std::lock_guard lock(mutex_);
    // Destroying a thread that is still joinable would call std::terminate.
    for (std::thread& thread : answering_) thread.join();
}

platform::UUID FixtureExportService::add(std::string document) {
    const platform::UUID token = platform::UUID::random();
    std::lock_guard lock(mutex_);
    documents_.emplace(token, std::move(document));
    return token;
}

int FixtureExportService::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void FixtureExportService::answer(const platform::UUID& token,
                                  platform::CredentialExportReply reply) {
    std::lock_guard lock(mutex_);
    ++requests_;
    std::optional<std::string> document;
    // Copied out so that the answering thread needs neither the map nor the mutex, which the
    // destructor holds while joining.
    if (auto known = documents_.find(token); known != documents_.end()) document = known->second;
    answering_.emplace_back([reply = std::move(reply), document = std::move(document)] {
        if (document) {
            reply.deliver(*document);
        } else {
            reply.fail();
        }
    });
}
