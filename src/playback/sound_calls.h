// SPDX-License-Identifier: BSD-2-Clause
// The work of the playback exports (src/api/sound_exports.cpp), which admit
// the caller and check the arguments first; results are the exports' own.
// The decoder is the library-wide one the sound plays through.
#pragma once

#include <cstdint>

#include "decoding/library_decoder.h"

namespace quarvel {

// LOADSYNCSOUND: a duration query when startScale is 0, else a load.
int32_t LoadSound(LibraryDecoder& decoder, const char* source, uint32_t startPos, uint32_t startScale,
                  uint32_t** startTimeRef, uint32_t** infoRef, uint16_t options);
int32_t StartPlayback();                                                             // PLAYSYNCSOUND
int32_t RefillPlayback(LibraryDecoder& decoder);                                     // DOSOUNDSTUFF
int16_t PausePlayback(int16_t pause);                                                // PAUSEPLAY
int32_t StopPlayback(LibraryDecoder& decoder);                                       // STOPPLAY
uint32_t SoundPosition();                                                            // SOUNDPOSITION
uint16_t ModifyDecode(LibraryDecoder& decoder, int16_t nr, int16_t nt, int16_t nc);  // MODIFYDECODE
int16_t FindVolumeDevice(uint16_t* deviceId);                                        // GETDEVICEID
int16_t SetVolumeStep(int16_t step);                                                 // SETVOLUME
void RestoreVolume();                                                                // RESETVOLUME

// FETCHMOREAUDIO, on the device's thread: notes a stall when four of the
// five buffers have come back.
void NoteDeviceReturn(uintptr_t device, uint32_t message, uintptr_t instance, uintptr_t param1, uintptr_t param2);

}  // namespace quarvel
