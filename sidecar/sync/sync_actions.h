#pragma once

#include "host/json_values.h"

// Every action that begins with "sync", tested in this order:
//   "syncStatus"                                      no session needed
//   "syncResendVerification", "syncForgotPassword"    no session needed
//   "syncLogin", "syncRegister"                       no session needed
//   "syncLogout", "syncCommit", "syncExchange", and any other "sync…" action:
//     without a session the reply is {"connected": false}.
// Failures are HostErrors with the sync sentences, or file, JSON and keychain
// failures that the host answers with its generic sentence.
Json handleSyncAction(const Json& request);
