#include "platform/credential_import_manager.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "platform/credential_exchange_format.h"
#include "platform/main_run_loop.h"

namespace platform {
namespace {

std::mutex serviceMutex;
CredentialExportService installedService;

CredentialExportService currentService() {
    std::lock_guard lock(serviceMutex);
    return installedService;
}

}  // namespace

// The one answer that every copy of a reply shares.
class CredentialExportReply::Answer {
public:
    explicit Answer(CredentialImportDone done) : done_(std::move(done)) {}

    ~Answer() { finish(std::nullopt); }

    // Hands `data` to the main run loop, unless an answer was given before.
    void finish(std::optional<ExportedCredentialData> data) {
        if (answered_.exchange(true)) return;
        MainRunLoop::shared().post(
            [done = std::move(done_), data = std::move(data)]() mutable { done(std::move(data)); });
    }

    bool answered() const { return answered_; }

private:
    CredentialImportDone done_;
    std::atomic<bool> answered_{false};
};

CredentialExportReply::CredentialExportReply(CredentialImportDone done)
    : answer_(std::make_shared<Answer>(std::move(done))) {}

void CredentialExportReply::deliver(const std::string& document) const {
    if (answer_->answered()) return;
    answer_->finish(decodeExportedCredentialData(document));
}

void CredentialExportReply::fail() const { answer_->finish(std::nullopt); }

void installCredentialExportService(CredentialExportService service) {
    std::lock_guard lock(serviceMutex);
    installedService = std::move(service);
}

void CredentialImportManager::importCredentials(const UUID& token,
                                                CredentialImportDone done) const {
    CredentialExportReply reply(std::move(done));
    CredentialExportService service = currentService();
    if (!service) {
        reply.fail();
        return;
    }
    try {
        service(token, reply);
    } catch (...) {
        reply.fail();
    }
}

}  // namespace platform
