#pragma once

// Action "syncExchange": brings the application's workspace (request `data`)
// and the account's copy together, judged against the last agreed baseline.
// Uploads the local workspace, hands the server's to the application (keeping
// a backup file of the local one when they differ), or answers a conflict.

#include "host/json_values.h"

// The reply for a signed-in session. Throws HostError "Solicitud de
// sincronización no válida." when `data` is not an object (nothing sent), and
// the account server's failures; a backup that cannot be written throws
// std::system_error.
Json exchangeWorkspace(const Json& request, const Json& session);
