// SPDX-License-Identifier: BSD-2-Clause
#include "platform/cubeb_library.h"

#include <dlfcn.h>

namespace quarvel {
namespace {

template <typename F>
bool Bind(void* handle, const char* name, F& function) {
    function = reinterpret_cast<F>(dlsym(handle, name));
    return function != nullptr;
}

}  // namespace

const CubebLibrary* LoadCubebLibrary() {
    static CubebLibrary library;
    static const CubebLibrary* loaded = []() -> const CubebLibrary* {
        void* handle = dlopen("libcubeb.so.0", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return nullptr;
        bool all = Bind(handle, "cubeb_init", library.init) &&
                   Bind(handle, "cubeb_enumerate_devices", library.enumerate_devices) &&
                   Bind(handle, "cubeb_get_min_latency", library.get_min_latency) &&
                   Bind(handle, "cubeb_stream_init", library.stream_init) &&
                   Bind(handle, "cubeb_stream_destroy", library.stream_destroy) &&
                   Bind(handle, "cubeb_stream_start", library.stream_start) &&
                   Bind(handle, "cubeb_stream_stop", library.stream_stop) &&
                   Bind(handle, "cubeb_stream_get_position", library.stream_get_position) &&
                   Bind(handle, "cubeb_stream_set_volume", library.stream_set_volume);
        // The library stays loaded for the life of the process: its threads
        // may outlive any one stream.
        return all ? &library : nullptr;
    }();
    return loaded;
}

}  // namespace quarvel
