#pragma once

// Keeps this library in the process once an import has started: the import's
// task and the code that calls the completion run from the library after the
// call that queued them has returned, so the application closing the library
// must not unload it.

namespace credential_exchange {

// Marks the library never to be unloaded, for the rest of the process; the
// first call does it, later calls return its result. False when the library
// cannot be marked.
bool stayLoaded();

}  // namespace credential_exchange
