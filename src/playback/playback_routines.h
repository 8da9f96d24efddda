// SPDX-License-Identifier: BSD-2-Clause
// Routines the playback calls share.
#pragma once

#include <cstdint>

#include "playback/playback_state.h"

namespace quarvel {

// Sources.
int OpenSource(const char* source, int style);  // file handle, or 0 for memory sources, -1 on failure
uint32_t SourceLength();
// Reads count bytes into place (file and "!" block); what the source no
// longer has is zero-filled. Nothing for the host block.
void ReadSource(uint8_t* place, uint32_t count);
void SeekSource(uint32_t offset);
void CloseSource();
// A "!" source's decimal handle, parsed strictly (digits only, no sign, fits 32 bits).
bool ParseBlockHandle(const char* text, uint32_t* handle);
// Locks the block such a handle names: its data follow the length word, and
// the length is cut to what the block holds. False for a handle the library
// never issued (GlobalUnlock the handle when done).
struct BlockData {
    uint32_t handle;
    const uint8_t* data;
    uint32_t length;
};
bool LockBlockData(const char* digits, BlockData* block);

// The ring and the fills.
bool AllocateWaveRing();
bool WaveRingHeld();
uint32_t FillWaveBuffer(LibraryDecoder& decoder, WaveRingEntry& entry);
// Fills entries 0..4 in turn, stopping after the first that yields nothing;
// the entries after it are emptied so no stale PCM is queued.
void FillWaveRing(LibraryDecoder& decoder);
// Host block: fewer than maxFrameBytes left before its end.
bool HostBlockExhausted();
void ReleasePlayback();

// The precision the playback road's decoder set-ups take in place of nt
// (DecoderOpen's precision argument).
uint8_t PlaybackPrecision();

// The device.
MMRESULT OpenPlaybackDevice();
// Prepares entries 0..4 with `flags` set first (dwBufferLength 0 stays
// unprepared); on a failure unprepares what it did and closes the device.
bool PrepareWaveRing(uint32_t flags);
// Break, reset, unprepare what is prepared, close.
void TearDownDevice();

// Device start-up and the volume device in use for openings.
void EnsureDeviceStartup();
int32_t PlaybackDeviceId();
void ResetVolumeState();  // test seam: as at library load

}  // namespace quarvel
