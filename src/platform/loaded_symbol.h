// SPDX-License-Identifier: BSD-2-Clause
// A name of a library loaded at run time, bound to a typed pointer.
#pragma once

#include <dlfcn.h>

namespace quarvel {

// False when the library lacks the name (the pointer is then null).
template <typename T>
bool BindSymbol(void* library, const char* name, T& pointer) {
    pointer = reinterpret_cast<T>(dlsym(library, name));
    return pointer != nullptr;
}

}  // namespace quarvel
