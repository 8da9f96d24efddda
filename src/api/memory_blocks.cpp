// SPDX-License-Identifier: BSD-2-Clause
// Memory blocks a host fills and names to the playback road as "!<handle>".
#include "api/library_guard.h"
#include "platform/global_memory.h"
#include "quarvel/quarvel.h"

extern "C" QUARVEL_API uint32_t MEMBLOCKALLOC(uint32_t bytes) {
    const quarvel::LibraryEntry entry;
    if (!entry.admitted()) return 0;
    return quarvel::GlobalAlloc(bytes);
}

extern "C" QUARVEL_API void* MEMBLOCKLOCK(uint32_t handle) {
    const quarvel::LibraryEntry entry;
    if (!entry.admitted()) return nullptr;
    return quarvel::GlobalLock(handle);
}

extern "C" QUARVEL_API int16_t MEMBLOCKUNLOCK(uint32_t handle) {
    const quarvel::LibraryEntry entry;
    if (!entry.admitted()) return 0;
    return quarvel::GlobalUnlock(handle) ? 1 : 0;
}

extern "C" QUARVEL_API int16_t MEMBLOCKFREE(uint32_t handle) {
    const quarvel::LibraryEntry entry;
    if (!entry.admitted()) return 0;
    return quarvel::GlobalFree(handle) ? 1 : 0;
}
