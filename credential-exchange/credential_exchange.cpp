// The library's one export.

#include "fenlow/credential_exchange.h"

#include "receive_credential_exchange.h"

extern "C" bool fenlow_receive_credential_exchange(void* activity,
                                                   CredentialImportCompletion completion) {
    // Nothing may unwind into a C caller: a failure to queue the import
    // (out of memory) means no import was started.
    try {
        return credential_exchange::receiveCredentialExchange(activity, completion);
    } catch (...) {
        return false;
    }
}
