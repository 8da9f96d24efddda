// SPDX-License-Identifier: BSD-2-Clause
#include "platform/module_path.h"

#include <dlfcn.h>
#include <link.h>

#include <climits>
#include <cstdlib>

namespace quarvel {

std::string ModuleFileName() {
    Dl_info info{};
    // The address of this very function lies in the library's own image.
    void* object = nullptr;
    if (dladdr1(reinterpret_cast<void*>(&ModuleFileName), &info, &object, RTLD_DL_LINKMAP) == 0) return {};
    if (info.dli_fname == nullptr) return {};
    const auto* map = static_cast<const link_map*>(object);
    char resolved[PATH_MAX];
    // Linked into the program itself, the loader only knows the name the
    // program was started by (a bare "quarvel" when found on PATH); the
    // kernel knows the file.
    const char* name =
        map != nullptr && map->l_name != nullptr && map->l_name[0] == '\0' ? "/proc/self/exe" : info.dli_fname;
    if (realpath(name, resolved) != nullptr) return resolved;
    return info.dli_fname;
}

}  // namespace quarvel
