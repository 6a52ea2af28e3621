#pragma once

// The logic behind fenlow_receive_credential_exchange: checks the activity,
// then imports on the main run loop and hands the rows to the completion.

#include "fenlow/credential_exchange.h"

namespace credential_exchange {

// Same arguments, result and promises as fenlow_receive_credential_exchange;
// `activity` points to a exchange_platform::UserActivity.
bool receiveCredentialExchange(void* activity, CredentialImportCompletion completion);

}  // namespace credential_exchange
