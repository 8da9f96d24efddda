// SPDX-License-Identifier: BSD-2-Clause
// The playback exports: admission and the argument checks; the work is
// src/playback's.
#include "api/library_context.h"
#include "api/library_guard.h"
#include "playback/sound_calls.h"
#include "quarvel/quarvel.h"

using namespace quarvel;

extern "C" QUARVEL_API int32_t LOADSYNCSOUND(const char* source, uint32_t startPos, uint32_t startScale,
                                             uint32_t** startTimeRef, uint32_t** infoRef, uint16_t options, uint16_t) {
    const LibraryEntry entry;
    if (!entry.admitted()) {  // busy, as while another load holds the library
        if (startTimeRef != nullptr) *startTimeRef = nullptr;
        if (infoRef != nullptr) *infoRef = nullptr;
        return 0;
    }
    if (source == nullptr) source = "";
    return LoadSound(library.playback, library.decoder, library.settings, source, startPos, startScale, startTimeRef,
                     infoRef, options);
}

extern "C" QUARVEL_API int32_t PLAYSYNCSOUND(void) {
    const LibraryEntry entry;
    return entry.admitted() ? StartPlayback(library.playback, library.decoder) : 5;
}

extern "C" QUARVEL_API int32_t DOSOUNDSTUFF(void) {
    const LibraryEntry entry;
    return entry.admitted() ? RefillPlayback(library.playback, library.decoder) : 5;
}

// The device's thread: no entry, as the library guard says.
extern "C" QUARVEL_API void FETCHMOREAUDIO(uintptr_t, uint32_t, uintptr_t, uintptr_t, uintptr_t) {
    // Whatever instance data its caller passes, the note is the exports' own.
    NoteStall(library.playback);
}

extern "C" QUARVEL_API int16_t PAUSEPLAY(int16_t pause) {
    const LibraryEntry entry;
    return entry.admitted() ? PausePlayback(library.playback, pause) : 0;
}

extern "C" QUARVEL_API int32_t STOPPLAY(void) {
    const LibraryEntry entry;
    return entry.admitted() ? StopPlayback(library.playback, library.decoder) : 0;
}

extern "C" QUARVEL_API uint32_t SOUNDPOSITION(void) {
    const LibraryEntry entry;
    return entry.admitted() ? SoundPosition(library.playback) : 0;
}

extern "C" QUARVEL_API uint16_t MODIFYDECODE(int16_t nr, int16_t nt, int16_t nc) {
    const LibraryEntry entry;
    return entry.admitted() ? ModifyDecode(library.playback, library.decoder, library.settings, nr, nt, nc) : 0;
}

extern "C" QUARVEL_API int16_t GETDEVICEID(uint16_t* deviceId) {
    const LibraryEntry entry;
    if (!entry.admitted()) {
        if (deviceId != nullptr) *deviceId = 0;
        return 0;
    }
    return FindVolumeDevice(deviceId);
}

extern "C" QUARVEL_API int16_t SETVOLUME(int16_t step) {
    const LibraryEntry entry;
    return entry.admitted() ? SetVolumeStep(library.playback.volume, step) : 0;
}

extern "C" QUARVEL_API void RESETVOLUME(void) {
    const LibraryEntry entry;
    if (entry.admitted()) RestoreVolume(library.playback.volume);
}
