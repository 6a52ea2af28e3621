#pragma once

#include "json_values.h"

// The actions "webRead", "webSearch" and "documentRead".
Json handleResearchAction(const Json& request);
