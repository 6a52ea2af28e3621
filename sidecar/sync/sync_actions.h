#pragma once

#include "json_values.h"

// Every action that begins with "sync".
Json handleSyncAction(const Json& request);
