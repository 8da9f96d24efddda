// SPDX-License-Identifier: BSD-2-Clause
// The playback state: one record per library instance, which the edge owns
// and hands to every playback routine.
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "decoding/library_decoder.h"
#include "platform/wave_out.h"
#include "quarvel/quarvel.h"

namespace quarvel {

inline constexpr uint32_t kWaveBufferBytes = 16384;
inline constexpr int kWaveRingEntries = 5;
inline constexpr uint32_t kNoPosition = 0xFFFFFFFF;

enum SourceKind : uint8_t { kSourceHostBlock = 0, kSourceMemoryBlock = 1, kSourceFile = 2, kSourceLive = 3 };

// One wave buffer and its header, both in global memory.
struct WaveRingEntry {
    uint32_t headerHandle;
    WaveHeader* header;
    uint32_t bufferHandle;
    uint8_t* buffer;
};

// The volume device, found at the first call that needs a device.
struct VolumeState {
    bool started = false;
    uint16_t volumeDevice = 0;
    uint16_t volumeDeviceFound = 0;
    uint16_t volumeActive = 0;
    uint32_t savedVolume = 0;
    int16_t volumeLevel = -1;
};

struct PlaybackState {
    // First, so that its address, which the device is opened with as its
    // instance data, is also the record's: the notification finds the ring
    // and the stall flags from it.
    PlaybackInfo info = {};

    uint8_t sourceKind = kSourceHostBlock;
    int sourceFile = -1;                  // file sources; -1 when closed
    uint32_t memoryHandle = 0;            // "!" sources while locked; 0 when none
    const uint8_t* memoryData = nullptr;  // the block's data, after its length word
    uint32_t memoryLength = 0;
    uint32_t memoryReadPos = 0;  // next byte ReadSource hands out

    // A live source ("|N"): bytes are read from the host's descriptor as they
    // arrive, into the ring ahead of the read pointer, never past the page it
    // is in. Offsets count from the first byte read and wrap at 4 GiB; only
    // their differences are used.
    int liveFd = -1;
    uint32_t liveWritten = 0;  // source offset after the last byte in the ring
    uint8_t liveEnded = 0;     // the descriptor gave end of file (or failed)
    uint8_t liveDrained = 0;   // ended, and what was left held no frame
    uint32_t playedLow = 0;    // the device's last byte count, to carry its wraps
    uint32_t playedHigh = 0;

    uint16_t decoderReady = 0;
    uint16_t pcmBytesPerFrame = 0;
    uint16_t maxFrameBytes = 0;
    uint32_t framesDecoded = 0;
    uint32_t bytesConsumed = 0;
    uint32_t remainingBytes = 0;
    uint32_t startOffset = 0;
    uint32_t streamPosition = 0;  // source offset of the bitstream block's read pointer (file and "!" sources)
    uint32_t streamEnd = 0;       // source offset after the stream's last byte
    uint32_t bitRate = 0;         // bit/s
    uint32_t outputRate = 0;
    PCMWAVEFORMAT format = {};
    WaveOutHandle device = 0;  // 0 when none is open
    MmTime timeRecord = {};
    uint8_t recalibrate = 0;
    WaveRingEntry waveRing[kWaveRingEntries] = {};

    uint8_t paused = 0;           // by PAUSEPLAY, until it resumes or the sound stops or changes
    uint32_t pausedPosition = 0;  // ms, the position the host computes while paused
    uint32_t pausedAt = 0;        // system time of the pause

    uint32_t lastPlayed = kNoPosition;
    uint32_t playedBase = 0;
    uint32_t timeBase = 0;
    DecodeSettings lastModify = {};
    uint8_t reference = 0;  // loads and MODIFYDECODE decode at the reference precision (quarvel_playback_set_precision)

    // What a duration query points the host at.
    uint32_t queryDuration = 0;
    uint32_t queryZero = 0;

    // Written by the device's notification, read by the host's refill: the
    // stamp is stored before the flag is raised.
    std::atomic<uint8_t> stallPending{0};
    std::atomic<uint32_t> stallStamp{0};

    VolumeState volume;
};
static_assert(std::is_standard_layout_v<PlaybackState>, "the device's instance data must be the record's address");

// Back to the state at library load (test seam; stops playback first).
void ResetPlaybackState(PlaybackState& playback, LibraryDecoder& decoder);

}  // namespace quarvel
