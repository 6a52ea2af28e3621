#include "stay_loaded.h"

#include <dlfcn.h>

namespace credential_exchange {

bool stayLoaded() {
    static const bool marked = [] {
        Dl_info library;
        if (dladdr(reinterpret_cast<void*>(&stayLoaded), &library) == 0 || !library.dli_fname)
            return false;
        // Opening the loaded library again with RTLD_NODELETE marks it; the
        // handle is never closed.
        return dlopen(library.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
    }();
    return marked;
}

}  // namespace credential_exchange
