#include "receive_credential_exchange.h"

#include <optional>
#include <variant>

#include "password_rows.h"
#include "platform/credential_import_manager.h"
#include "platform/main_run_loop.h"
#include "platform/user_activity.h"
#include "stay_loaded.h"

namespace credential_exchange {
namespace {

std::optional<exchange_platform::UUID> importToken(
    const exchange_platform::UserActivity& activity) {
    if (!activity.userInfo) return std::nullopt;
    auto entry = activity.userInfo->find(exchange_platform::kCredentialImportToken);
    if (entry == activity.userInfo->end()) return std::nullopt;
    const auto* token = std::get_if<exchange_platform::UUID>(&entry->second);
    if (!token) return std::nullopt;
    return *token;
}

// Hands the rows of `data` to `completion`, or null when there is no data or
// the rows cannot be built (memory ran out). The rows live until the
// completion returns.
void complete(CredentialImportCompletion completion,
              const std::optional<exchange_platform::ExportedCredentialData>& data) {
    PasswordRowArray rows;
    PasswordRows* view = nullptr;
    if (data) {
        try {
            rows = passwordRows(*data);
            view = rows.rows();
        } catch (...) {
            // Memory ran out: the completion gets null.
        }
    }
    completion(view, false);
}

// Runs on the main run loop.
void importCredentials(const exchange_platform::UUID& token,
                       CredentialImportCompletion completion) {
    exchange_platform::CredentialImportManager manager;
    try {
        manager.importCredentials(
            token, [completion](std::optional<exchange_platform::ExportedCredentialData> data) {
                complete(completion, data);
            });
    } catch (...) {
        // The request was never made, so its answer will never come.
        completion(nullptr, false);
    }
}

}  // namespace

bool receiveCredentialExchange(void* activity, CredentialImportCompletion completion) {
    if (!activity || !completion) return false;
    const auto& userActivity = *static_cast<const exchange_platform::UserActivity*>(activity);
    if (userActivity.activityType != exchange_platform::kCredentialExchangeActivity) return false;
    std::optional<exchange_platform::UUID> token = importToken(userActivity);
    if (!token) return false;
    if (!stayLoaded()) return false;
    exchange_platform::MainRunLoop::shared().post(
        [token = *token, completion] { importCredentials(token, completion); });
    return true;
}

}  // namespace credential_exchange
