/*
 * Each request reaches `answer` through the callback installed at construction, and gets a thread
 * that replies from a copy of the stored document. One mutex guards the documents, the threads and
 * the count.
 */
#include "fixture_export_service.h"

#include <optional>
#include <utility>

FixtureExportService::FixtureExportService() {
    exchange_platform::installCredentialExportService(
        [this](const exchange_platform::UUID& token,
               exchange_platform::CredentialExportReply reply) {
            answer(token, std::move(reply));
        });
}

FixtureExportService::~FixtureExportService() {
    // Uninstalled before the joins because the callback holds a bare `this`; destroying a thread
    // still unjoined would terminate the program.
    exchange_platform::installCredentialExportService({});
    std::lock_guard lock(mutex_);
    for (std::thread& thread : answering_) thread.join();
}

exchange_platform::UUID FixtureExportService::add(std::string document) {
    const exchange_platform::UUID token = exchange_platform::UUID::random();
    std::lock_guard lock(mutex_);
    documents_.emplace(token, std::move(document));
    return token;
}

int FixtureExportService::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void FixtureExportService::answer(const exchange_platform::UUID& token,
                                  exchange_platform::CredentialExportReply reply) {
    std::lock_guard lock(mutex_);
    ++requests_;
    std::optional<std::string> document;
    // The entry stays in the map, so a repeated token gets its document again.
    if (auto known = documents_.find(token); known != documents_.end()) document = known->second;
    // The lambda owns its reply and document and does not lock mutex_ itself, as the destructor
    // holds it while joining.
    answering_.emplace_back([reply = std::move(reply), document = std::move(document)] {
        if (document) {
            reply.deliver(*document);
        } else {
            reply.fail();
        }
    });
}
