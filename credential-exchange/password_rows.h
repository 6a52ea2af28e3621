#pragma once

// Flattens exported credentials into password rows: one row per web address
// of every user-name-and-password credential, in the order of the data
// (accounts, items, credentials, then the item's addresses).

#include "password_row_array.h"
#include "platform/exported_credential_data.h"

namespace credential_exchange {

inline constexpr size_t kMaxUserNameBytes = 4096;
inline constexpr size_t kMaxPasswordBytes = 8192;
inline constexpr size_t kMaxURLBytes = 4096;
inline constexpr size_t kMaxRows = 2000;

// Passes over, without a trace: credentials of other kinds, those without a
// password or with an empty one, a user name over kMaxUserNameBytes or a
// password over kMaxPasswordBytes, and items without a scope. An address
// gives a row only when it is an absolute "http" or "https" URL (scheme in
// lower case) with a non-empty host, no user information and no port above
// 65535; its row URL keeps scheme, host and port, has the path "/" and no
// query or fragment, and must fit in kMaxURLBytes. Stops at kMaxRows rows.
// Values are taken as they are: nothing is trimmed, merged, sorted or
// de-duplicated.
PasswordRowArray passwordRows(const exchange_platform::ExportedCredentialData& data);

}  // namespace credential_exchange
