// SPDX-License-Identifier: BSD-2-Clause
#include "platform/cubeb_library.h"

#include <dlfcn.h>

#include "platform/loaded_symbol.h"

namespace quarvel {

// Opens the cubeb shared library and fills one process-wide table with its function addresses. The
// static pointer's initialiser does this on the first call, once even when threads race. Later
// calls return the same answer, a null one included, so a failed load is not tried again.
const CubebLibrary* LoadCubebLibrary() {
    static CubebLibrary library;
    static const CubebLibrary* loaded = []() -> const CubebLibrary* {
        void* handle = dlopen("libcubeb.so.0", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return nullptr;
        // The chain stops at the first name that fails to bind; the null result then keeps callers
        // from the partly filled table.
        bool all = BindSymbol(handle, "cubeb_init", library.init) &&
                   BindSymbol(handle, "cubeb_enumerate_devices", library.enumerate_devices) &&
                   BindSymbol(handle, "cubeb_get_min_latency", library.get_min_latency) &&
                   BindSymbol(handle, "cubeb_stream_init", library.stream_init) &&
                   BindSymbol(handle, "cubeb_stream_destroy", library.stream_destroy) &&
                   BindSymbol(handle, "cubeb_stream_start", library.stream_start) &&
                   BindSymbol(handle, "cubeb_stream_stop", library.stream_stop) &&
                   BindSymbol(handle, "cubeb_stream_get_position", library.stream_get_position) &&
                   BindSymbol(handle, "cubeb_stream_set_volume", library.stream_set_volume);
        // The library stays loaded for the life of the process: its threads
        // may outlive any one stream.
        return all ? &library : nullptr;
    }();
    return loaded;
}

}  // namespace quarvel
