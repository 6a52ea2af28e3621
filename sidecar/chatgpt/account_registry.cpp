/*
 * Reads and writes the ChatGPT account registry in the keychain and derives the account lookup and
 * the summary from it. Reading turns a missing or malformed item into an empty object, so the
 * lookups need no error path, whereas a failed save throws. accountsOf decides for the lookup and
 * the copy alike whether the accounts are usable, so the two agree on a malformed registry.
 */
#include "chatgpt/account_registry.h"

#include "host/host_error.h"
#include "host/keychain_store.h"
#include "host/settings.h"
#include "host/unicode_text.h"

#include <algorithm>
#include <vector>

namespace {

// The registry's `accounts` when it is an object of objects, else nullptr.
const Json* accountsOf(const Json& registry) {
    const Json* accounts = objectValue(registry, "accounts");
    if (!accounts) return nullptr;
    // One bad record rejects the whole set: if a is an object and b the number 1, not even a is
    // usable.
    for (const auto& [id, record] : accounts->items())
        if (!record.is_object()) return nullptr;
    return accounts;
}

// One item of the summary: {"id", "label" (the record's text `email`, else
// "Cuenta ChatGPT"), "connected" (the record has the key `access_token`)}.
Json chatgptAccountListItem(const std::string& accountID, const Json& accounts) {
    const Json& record = accounts.at(accountID);
    return Json{{"id", accountID},
                {"label", stringValue(record, "email").value_or("Cuenta ChatGPT")},
                {"connected", record.contains("access_token")}};
}

}  // namespace

namespace ChatGPT {

const std::string& issuerURL() { return settings().chatgptIssuerURL; }

std::string apiResource() { return settings().openaiBaseURL + "/v1"; }

}  // namespace ChatGPT

std::string openaiMethod() {
    try {
        return keychainRead("openai-method");
    } catch (const HostError&) {
        return "api";
    }
}

Json loadChatGPTRegistry() {
    std::string text;
    try {
        text = keychainRead(ChatGPT::registryKey);
    } catch (const HostError&) {
        return Json::object();
    }
    std::optional<Json> registry = parseJson(text);
    if (!registry || !registry->is_object()) return Json::object();
    return std::move(*registry);
}

// The lock is unnamed because it is only proof: a caller cannot save without having one to pass.
void saveChatGPTRegistry(const Json& registry, const ChatGPTSessionLock&) {
    keychainSave(ChatGPT::registryKey, serializeJson(registry));
}

Json chatgptAccounts(const Json& registry) {
    const Json* accounts = accountsOf(registry);
    return accounts ? *accounts : Json::object();
}

// The result points into registry, so it lasts only while that object stays alive and unchanged.
const Json* activeChatGPTAccount(const Json& registry) {
    const std::optional<std::string> active = stringValue(registry, "active");
    if (!active) return nullptr;
    const Json* accounts = accountsOf(registry);
    if (!accounts) return nullptr;
    auto record = accounts->find(*active);
    return record == accounts->end() ? nullptr : &*record;
}

Json chatgptAccountsSummary() {
    const Json registry = loadChatGPTRegistry();
    const Json accounts = chatgptAccounts(registry);
    auto active = registry.find("active");

    // The canonical form serves for ordering only; the id beside it keeps the stored spelling,
    // which the lookup with at() needs.
    std::vector<std::pair<std::string, std::string>> ids;  // canonical form, id
    for (const auto& [id, record] : accounts.items()) ids.emplace_back(canonicalForm(id), id);
    std::stable_sort(ids.begin(), ids.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Json items = Json::array();
    for (const auto& [form, id] : ids) items.push_back(chatgptAccountListItem(id, accounts));

    // A stored active of 5 comes out as the number 5; only a missing key becomes the empty text.
    return Json{{"method", openaiMethod()},
                {"active", active == registry.end() ? Json("") : *active},
                {"accounts", std::move(items)}};
}
