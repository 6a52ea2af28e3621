#pragma once

// The credentials another password manager exports: accounts, their items,
// each item's credentials and the scope (web addresses) they are for.

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace exchange_platform {

// A field that the user can edit within a credential.
struct ImportableEditableField {
    std::string value;
};

// A user name and password; either field may be missing.
struct BasicAuthentication {
    std::optional<ImportableEditableField> userName;
    std::optional<ImportableEditableField> password;
};

// Every other kind of credential (passkey, one-time code, note, card, ...),
// known only by its type.
struct OtherCredential {
    std::string type;
};

using ImportableCredential = std::variant<BasicAuthentication, OtherCredential>;

// Where an item's credentials are meant to be used.
struct ImportableCredentialScope {
    std::vector<std::string> urls;
};

struct ImportableItem {
    std::vector<ImportableCredential> credentials;
    std::optional<ImportableCredentialScope> scope;
};

struct ImportableAccount {
    std::vector<ImportableItem> items;
};

struct ExportedCredentialData {
    std::vector<ImportableAccount> accounts;
};

}  // namespace exchange_platform
