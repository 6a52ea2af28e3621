#pragma once

/* FenlowCredentialExchange: imports the passwords that another password
 * manager hands over through the system's credential-exchange service. */

#include <stdbool.h>

#include "fenlow/password_row.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Receives the result of one import on the main thread: a `PasswordRows*`
 * (owned by the library, valid during the call only), or null when the import
 * failed, for whatever cause (memory running out included). The second
 * argument is always false. */
typedef void (*CredentialImportCompletion)(void* rows, bool flag);

/* Starts importing the credentials behind a credential-exchange user activity
 * (`activity` points to the activity, borrowed for this call only) and returns
 * at once, on any thread.
 *
 * Returns true when the import was started: `completion` then runs exactly
 * once, later, on the main thread. Returns false, and never calls
 * `completion`, when `activity` or `completion` is null, the activity is of
 * another type, its user information holds no import token that is a UUID,
 * or the import cannot be queued.
 *
 * Once an import has started, the library stays loaded until the process
 * exits: closing it (dlclose) no longer unloads it, so an import still queued
 * runs to its completion. */
__attribute__((visibility("default"))) bool fenlow_receive_credential_exchange(
    void* activity, CredentialImportCompletion completion);

#ifdef __cplusplus
}
#endif
