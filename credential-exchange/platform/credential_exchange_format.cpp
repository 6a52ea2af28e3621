/*
 * Parses the text into a JSON tree and converts it from the top down, each decoder handling one
 * level and calling the next. A failure travels back as nullopt or false and stops each level at
 * once, so one malformed credential refuses the whole document instead of being dropped. The texts
 * are copied out of the tree, which is gone when the call returns.
 */
#include "platform/credential_exchange_format.h"

#include <nlohmann/json.hpp>

namespace exchange_platform {
namespace {

using nlohmann::json;

constexpr std::string_view kBasicAuthenticationType = "basic-auth";

// The member `key` of `object` when it is an array of objects.
const json* arrayOfObjects(const json& object, const char* key) {
    auto member = object.find(key);
    if (member == object.end() || !member->is_array()) return nullptr;
    // An empty array passes and gives a non-null pointer, so {"accounts": []} is an export with no
    // accounts, not a failure. The pointer leads into the caller's tree and must not outlive it.
    for (const json& element : *member) {
        if (!element.is_object()) return nullptr;
    }
    return &*member;
}

bool isAbsent(const json& object, const char* key) {
    auto member = object.find(key);
    return member == object.end() || member->is_null();
}

// Leaves `field` empty when the member is absent; false when it is malformed.
bool decodeEditableField(const json& credential, const char* key,
                         std::optional<ImportableEditableField>& field) {
    // This test must come first: at() throws when the key is missing.
    if (isAbsent(credential, key)) return true;
    const json& member = credential.at(key);
    if (!member.is_object()) return false;
    auto value = member.find("value");
    if (value == member.end() || !value->is_string()) return false;
    // An empty text still sets the field, so a present but empty value stays distinct from an
    // absent one.
    field = ImportableEditableField{value->get<std::string>()};
    return true;
}

std::optional<ImportableCredential> decodeCredential(const json& credential) {
    auto type = credential.find("type");
    if (type == credential.end() || !type->is_string()) return std::nullopt;
    // The match is exact, and get_ref relies on the string check above. Other types return before
    // their fields are looked at, so {"type": "passkey", "password": 7} is accepted.
    if (type->get_ref<const std::string&>() != kBasicAuthenticationType) {
        return OtherCredential{type->get<std::string>()};
    }
    BasicAuthentication basic;
    if (!decodeEditableField(credential, "username", basic.userName)) return std::nullopt;
    if (!decodeEditableField(credential, "password", basic.password)) return std::nullopt;
    return basic;
}

// Leaves `scope` empty when the item has none; false when it is malformed.
bool decodeScope(const json& item, std::optional<ImportableCredentialScope>& scope) {
    if (isAbsent(item, "scope")) return true;
    const json& member = item.at("scope");
    if (!member.is_object()) return false;
    auto urls = member.find("urls");
    if (urls == member.end() || !urls->is_array()) return false;
    // Filled apart from the result, so a bad address halfway leaves the caller's scope unset. An
    // empty "urls" array gives a scope that is present but has no addresses.
    ImportableCredentialScope decoded;
    for (const json& url : *urls) {
        if (!url.is_string()) return false;
        decoded.urls.push_back(url.get<std::string>());
    }
    scope = std::move(decoded);
    return true;
}

std::optional<ImportableItem> decodeItem(const json& item) {
    const json* credentials = arrayOfObjects(item, "credentials");
    if (!credentials) return std::nullopt;
    ImportableItem decoded;
    for (const json& credential : *credentials) {
        std::optional<ImportableCredential> one = decodeCredential(credential);
        if (!one) return std::nullopt;
        decoded.credentials.push_back(std::move(*one));
    }
    if (!decodeScope(item, decoded.scope)) return std::nullopt;
    return decoded;
}

std::optional<ImportableAccount> decodeAccount(const json& account) {
    const json* items = arrayOfObjects(account, "items");
    if (!items) return std::nullopt;
    ImportableAccount decoded;
    for (const json& item : *items) {
        std::optional<ImportableItem> one = decodeItem(item);
        if (!one) return std::nullopt;
        decoded.items.push_back(std::move(*one));
    }
    return decoded;
}

}  // namespace

std::optional<ExportedCredentialData> decodeExportedCredentialData(std::string_view text) {
    // With exceptions off, a syntax error yields a discarded value, which is not an object, so the
    // next check covers both bad JSON and a wrong root. Running out of memory can still throw,
    // which CredentialExportReply::deliver catches.
    const json document = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!document.is_object()) return std::nullopt;
    const json* accounts = arrayOfObjects(document, "accounts");
    if (!accounts) return std::nullopt;
    ExportedCredentialData data;
    for (const json& account : *accounts) {
        std::optional<ImportableAccount> one = decodeAccount(account);
        if (!one) return std::nullopt;
        data.accounts.push_back(std::move(*one));
    }
    return data;
}

}  // namespace exchange_platform
