#pragma once

// What the sync client knows about the inside of a workspace (WorkspaceData):
// its `spaces` names and the space-identity fields of its `spaceAppearance`
// entries (`spaceId`, `mergedSpaceIds`, `legacyAmbiguous`), which newer
// workspaces carry and the legacy layout lacks. Pure functions: an absent
// value (nullptr) or a value of the wrong shape makes a predicate false.

#include "host/json_values.h"

// x is an object whose `spaceAppearance` is an array of objects none of which
// has a space-identity field (an empty array included).
bool isLegacySpaceLayout(const Json* x);

// Equality of a and b, ignoring a's identity fields when b is in the legacy
// layout. Not symmetric: only a is stripped.
bool workspacesMatch(const Json* a, const Json* b);

// x is in the legacy layout and its `spaces` (all strings) names some space
// twice; names that are canonically equivalent Unicode text count as the same.
bool hasAmbiguousLegacySpaces(const Json* x);

// Some `spaceAppearance` entry of x has a string `spaceId` beginning "legacy-".
bool hasLegacySpaceIds(const Json* x);
