#include "research/research_actions.h"

#include "host_error.h"

// Web research is not built yet: every research request gets the generic sentence.
Json handleResearchAction(const Json&) { throw HostError(kGenericFailure); }
