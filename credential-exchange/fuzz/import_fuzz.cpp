// Fuzz target: one import through the library's export, the input being the
// document that the export service hands over. The completion runs exactly
// once, with null exactly when the document is not an export, and every row
// is well formed. The service answers at once, on the main thread, so that
// each input costs no thread.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "fenlow/credential_exchange.h"
#include "platform/credential_exchange_format.h"
#include "platform/credential_import_manager.h"
#include "platform/main_run_loop.h"
#include "platform/url_components.h"
#include "platform/user_activity.h"

namespace {

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "credential_exchange_import_fuzz: %s\n", what);
    std::abort();
}

bool isText(const PasswordRowText& text, size_t maxBytes) {
    return text.bytes && text.length <= maxBytes && text.bytes[text.length] == '\0';
}

// scheme "://" host [":" port] "/" with a port up to 65535.
bool isRowURL(const PasswordRowText& text) {
    std::optional<exchange_platform::URLComponents> url =
        exchange_platform::URLComponents::parse({text.bytes, text.length});
    if (!url || (url->scheme != "https" && url->scheme != "http")) return false;
    if (!url->host || url->host->empty() || url->user || url->password) return false;
    if (url->path != "/" || url->query || url->fragment) return false;
    return !url->port || std::stoul(*url->port) <= 65535;
}

// How many rows `data` can give at most: one per address of every
// user-name-and-password credential that has a password.
size_t rowsAtMost(const exchange_platform::ExportedCredentialData& data) {
    size_t rows = 0;
    for (const auto& account : data.accounts) {
        for (const auto& item : account.items) {
            if (!item.scope) continue;
            for (const auto& credential : item.credentials) {
                const auto* basic =
                    std::get_if<exchange_platform::BasicAuthentication>(&credential);
                if (basic && basic->password) rows += item.scope->urls.size();
            }
        }
    }
    return rows;
}

int completions = 0;
std::optional<exchange_platform::ExportedCredentialData> expected;

void checkRows(void* rows, bool flag) {
    ++completions;
    require(!flag, "the second argument is true");
    require((rows != nullptr) == expected.has_value(),
            "null rows for an export, or rows for no export");
    if (!rows) return;
    const auto& array = *static_cast<const PasswordRows*>(rows);
    require(array.count <= 2000, "more than 2000 rows");
    require(array.count <= rowsAtMost(*expected), "more rows than addresses");
    require(array.count == 0 || array.rows, "rows missing");
    for (size_t i = 0; i < array.count; ++i) {
        const PasswordRow& row = array.rows[i];
        require(isText(row.url, 4096) && isRowURL(row.url), "malformed url");
        require(isText(row.username, 4096), "malformed username");
        require(isText(row.password, 8192) && row.password.length > 0, "malformed password");
        require(isText(row.note, 0), "note not empty");
        require(!row.useAccountStore, "useAccountStore true");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string document(reinterpret_cast<const char*>(data), size);
    expected = exchange_platform::decodeExportedCredentialData(document);
    completions = 0;
    exchange_platform::installCredentialExportService(
        [&document](const exchange_platform::UUID&,
                    exchange_platform::CredentialExportReply reply) { reply.deliver(document); });
    exchange_platform::UserActivity activity{
        std::string(exchange_platform::kCredentialExchangeActivity),
        exchange_platform::UserInfo{{std::string(exchange_platform::kCredentialImportToken),
                                     exchange_platform::UUID::random()}}};
    require(fenlow_receive_credential_exchange(&activity, checkRows), "the import did not start");
    require(completions == 0, "the completion ran before the call returned");
    exchange_platform::MainRunLoop::shared().runUntilIdle();
    exchange_platform::installCredentialExportService({});
    require(completions == 1, "the completion did not run exactly once");
    return 0;
}
