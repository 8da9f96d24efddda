// SPDX-License-Identifier: BSD-2-Clause
// The work of the playback exports (src/api/sound_exports.cpp), which admit
// the caller and check the arguments first; results are the exports' own.
// The state is the library instance's playback record, the decoder the
// one the sound plays through, the settings those it decodes at.
#pragma once

#include <cstdint>

#include "config/decode_settings.h"
#include "decoding/library_decoder.h"
#include "playback/playback_state.h"

namespace quarvel {

// LOADSYNCSOUND: a duration query when startScale is 0, else a load.
int32_t LoadSound(PlaybackState& playback, LibraryDecoder& decoder, SettingsState& settings, const char* source,
                  uint32_t startPos, uint32_t startScale, uint32_t** startTimeRef, uint32_t** infoRef,
                  uint16_t options);
int32_t StartPlayback(PlaybackState& playback, LibraryDecoder& decoder);   // PLAYSYNCSOUND
int32_t RefillPlayback(PlaybackState& playback, LibraryDecoder& decoder);  // DOSOUNDSTUFF
int16_t PausePlayback(PlaybackState& playback, int16_t pause);             // PAUSEPLAY
int32_t StopPlayback(PlaybackState& playback, LibraryDecoder& decoder);    // STOPPLAY
uint32_t SoundPosition(PlaybackState& playback);                           // SOUNDPOSITION
uint16_t ModifyDecode(PlaybackState& playback, LibraryDecoder& decoder, SettingsState& settings, int16_t nr, int16_t nt,
                      int16_t nc);                         // MODIFYDECODE
int16_t FindVolumeDevice(uint16_t* deviceId);              // GETDEVICEID
int16_t SetVolumeStep(VolumeState& volume, int16_t step);  // SETVOLUME
void RestoreVolume(VolumeState& volume);                   // RESETVOLUME

// FETCHMOREAUDIO, on the device's thread: notes a stall when four of the
// five buffers have come back. It touches the ring's flags and the stall
// flags alone.
void NoteStall(PlaybackState& playback);
// The device's notification: its instance data is the address of the
// playback record the device was opened for.
void NoteDeviceReturn(uintptr_t device, uint32_t message, uintptr_t instance, uintptr_t param1, uintptr_t param2);

}  // namespace quarvel
