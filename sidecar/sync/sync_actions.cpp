#include "sync/sync_actions.h"

#include "host_error.h"

// Workspace sync is not built yet: every sync request gets the generic sentence.
Json handleSyncAction(const Json&) { throw HostError(kGenericFailure); }
