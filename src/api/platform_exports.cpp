// SPDX-License-Identifier: BSD-2-Clause
// The exports that reach the platform: the audio driver and the hooks.
#include "api/library_guard.h"
#include "platform/message_box.h"
#include "platform/message_pump.h"
#include "platform/wave_out.h"
#include "quarvel/quarvel.h"

using namespace quarvel;

extern "C" QUARVEL_API int16_t SETAUDIODRIVER(const char* name) {
    const LibraryEntry entry;
    return entry.admitted() && RequestAudioDriver(name) ? 1 : 0;
}

extern "C" QUARVEL_API void SETMESSAGEHOOK(QUARVELMESSAGEHOOK hook, void* context) {
    const LibraryEntry entry;
    if (entry.admitted()) SetMessageHook(hook, context);
}

extern "C" QUARVEL_API void SETPUMPHOOK(QUARVELPUMPHOOK hook, void* context) {
    const LibraryEntry entry;
    if (entry.admitted()) SetPumpHook(hook, context);
}
