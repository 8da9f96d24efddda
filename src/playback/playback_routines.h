// SPDX-License-Identifier: BSD-2-Clause
// Routines the playback calls share.
#pragma once

#include <cstdint>

#include "playback/playback_state.h"
#include "stream/bitstream_block.h"

namespace quarvel {

// Sources.
int OpenSource(PlaybackState& playback, const char* source,
               int style);  // file handle, or 0 for memory sources, -1 on failure
uint32_t SourceLength(const PlaybackState& playback);
// Reads count bytes into place (file and "!" block); what the source no
// longer has is zero-filled. Nothing for the host block.
void ReadSource(PlaybackState& playback, uint8_t* place, uint32_t count);
void SeekSource(PlaybackState& playback, uint32_t offset);
void CloseSource(PlaybackState& playback);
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
bool AllocateWaveRing(PlaybackState& playback);
bool WaveRingHeld(const PlaybackState& playback);
uint32_t FillWaveBuffer(PlaybackState& playback, LibraryDecoder& decoder, WaveRingEntry& entry);
// Fills entries 0..4 in turn, stopping after the first that yields nothing;
// the entries after it are emptied so no stale PCM is queued.
void FillWaveRing(PlaybackState& playback, LibraryDecoder& decoder);
// Live source: reads what has arrived into the ring, as far as it has room
// (`wait`: blocks until some byte or the end comes, or a caught signal).
enum LivePump { kLiveNothing, kLiveRead, kLiveInterrupted };
LivePump PumpLiveInput(PlaybackState& playback, BitstreamBlock& block, bool wait);
// Host block: fewer than maxFrameBytes left before its end.
bool HostBlockExhausted(const PlaybackState& playback, const BitstreamBlock& block);
// Frees the ring and the block.
void ReleasePlayback(PlaybackState& playback, BitstreamBlock& block);

// The precision the playback road's decoder set-ups take in place of nt
// (DecoderOpen's precision argument).
uint8_t PlaybackPrecision(const PlaybackState& playback);

// The device.
MMRESULT OpenPlaybackDevice(PlaybackState& playback);
// Prepares entries 0..4 with `flags` set first (dwBufferLength 0 stays
// unprepared); on a failure unprepares what it did and closes the device.
bool PrepareWaveRing(PlaybackState& playback, uint32_t flags);
// Break, reset, unprepare what is prepared, close.
void TearDownDevice(PlaybackState& playback);

// Device start-up and the volume device in use for openings.
void EnsureDeviceStartup(VolumeState& volume);
int32_t PlaybackDeviceId(VolumeState& volume);

}  // namespace quarvel
