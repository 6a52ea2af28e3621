#include "platform/credential_import_manager.h"

#include <atomic>
#include <mutex>
#include <new>
#include <utility>

#include "platform/credential_exchange_format.h"
#include "platform/main_run_loop.h"

namespace exchange_platform {
namespace {

std::mutex serviceMutex;
CredentialExportService installedService;

CredentialExportService currentService() {
    std::lock_guard lock(serviceMutex);
    return installedService;
}

}  // namespace

// The one answer that every copy of a reply shares. The task that hands the
// answer to the main run loop is prepared with the request, so that an answer
// is never lost for want of memory.
class CredentialExportReply::Answer {
public:
    explicit Answer(CredentialImportDone done)
        : delivery_(std::make_shared<Delivery>(std::move(done))),
          task_(MainRunLoop::shared().prepare(
              [delivery = delivery_] { delivery->done(std::move(delivery->data)); })) {}

    ~Answer() { finish(std::nullopt); }

    // Hands `data` to the main run loop, unless an answer was given before.
    void finish(std::optional<ExportedCredentialData> data) noexcept {
        if (answered_.exchange(true)) return;
        delivery_->data = std::move(data);
        MainRunLoop::shared().post(std::move(task_));
    }

    bool answered() const { return answered_; }

private:
    struct Delivery {
        explicit Delivery(CredentialImportDone done) : done(std::move(done)) {}

        CredentialImportDone done;
        std::optional<ExportedCredentialData> data;
    };

    std::shared_ptr<Delivery> delivery_;
    MainRunLoop::PreparedTask task_;
    std::atomic<bool> answered_{false};
};

CredentialExportReply::CredentialExportReply(CredentialImportDone done)
    : answer_(std::make_shared<Answer>(std::move(done))) {}

void CredentialExportReply::deliver(const std::string& document) const {
    if (answer_->answered()) return;
    std::optional<ExportedCredentialData> data;
    try {
        data = decodeExportedCredentialData(document);
    } catch (const std::bad_alloc&) {
        // Too large to decode in the memory there is: the request fails.
    }
    answer_->finish(std::move(data));
}

void CredentialExportReply::fail() const { answer_->finish(std::nullopt); }

void installCredentialExportService(CredentialExportService service) {
    std::lock_guard lock(serviceMutex);
    installedService = std::move(service);
}

void CredentialImportManager::importCredentials(const UUID& token,
                                                CredentialImportDone done) const {
    CredentialExportReply reply(std::move(done));
    try {
        CredentialExportService service = currentService();
        if (!service) {
            reply.fail();
            return;
        }
        service(token, reply);
    } catch (...) {
        reply.fail();
    }
}

}  // namespace exchange_platform
