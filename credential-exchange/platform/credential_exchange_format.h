#pragma once

// Reads an export written in the Credential Exchange Format (CXF): a JSON
// object whose "accounts" hold "items", each with "credentials" and an
// optional "scope" of "urls". A credential of type "basic-auth" carries the
// editable fields "username" and "password" ({"fieldType": ..., "value": ...});
// every other type is kept only by its name. Members the importer does not use
// (header, identifiers, titles, dates, Android apps, ...) are ignored.

#include <optional>
#include <string_view>

#include "platform/exported_credential_data.h"

namespace exchange_platform {

// nullopt when `json` is not JSON (invalid UTF-8 included) or lacks the shape
// above: "accounts", "items" and "credentials" must be arrays of objects, a
// credential needs a text "type", a present "scope" needs "urls" as an array
// of texts, and a present field of a basic-auth credential needs a text
// "value". A null optional member counts as absent.
std::optional<ExportedCredentialData> decodeExportedCredentialData(std::string_view json);

}  // namespace exchange_platform
