/*
 * Walks accounts, items, credentials and scope addresses in nested loops and copies what qualifies
 * into a PasswordRowArray. The checks on a credential come before the address loop, so a refused
 * credential costs no URL parsing. rowURL then judges each address by itself, and one it refuses
 * does not affect its neighbours.
 */
#include "password_rows.h"

#include <optional>
#include <string>

#include "platform/url_components.h"

namespace credential_exchange {
namespace {

// The origin of `address` as a row URL, or nullopt when the address gives no
// row. An address with user information is passed over, not cleaned.
std::optional<std::string> rowURL(const std::string& address) {
    std::optional<exchange_platform::URLComponents> components =
        exchange_platform::URLComponents::parse(address);
    if (!components) return std::nullopt;
    // An address without a scheme ends here too, since an empty optional equals neither text.
    if (components->scheme != "https" && components->scheme != "http") return std::nullopt;
    if (!components->host || components->host->empty()) return std::nullopt;
    if (components->user || components->password) return std::nullopt;
    components->path = std::string("/");
    components->query.reset();
    components->fragment.reset();
    std::optional<std::string> url = components->string();
    if (!url || url->size() > kMaxURLBytes) return std::nullopt;
    return url;
}

}  // namespace

PasswordRowArray passwordRows(const exchange_platform::ExportedCredentialData& data) {
    PasswordRowArray rows;
    for (const exchange_platform::ImportableAccount& account : data.accounts) {
        for (const exchange_platform::ImportableItem& item : account.items) {
            for (const exchange_platform::ImportableCredential& credential : item.credentials) {
                const auto* basic =
                    std::get_if<exchange_platform::BasicAuthentication>(&credential);
                if (!basic) continue;
                if (!basic->password || basic->password->value.empty()) continue;
                const std::string& password = basic->password->value;
                const std::string userName =
                    basic->userName ? basic->userName->value : std::string();
                if (userName.size() > kMaxUserNameBytes || password.size() > kMaxPasswordBytes)
                    continue;
                if (!item.scope) continue;

                for (const std::string& address : item.scope->urls) {
                    std::optional<std::string> url = rowURL(address);
                    if (!url) continue;
                    // The user name and password are copied, not moved, because the next address
                    // of the same scope needs them again.
                    rows.append(std::move(*url), userName, password);
                    if (rows.size() == kMaxRows) return rows;
                }
            }
        }
    }
    return rows;
}

}  // namespace credential_exchange
