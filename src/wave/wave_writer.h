// SPDX-License-Identifier: BSD-2-Clause
// The header of a RIFF/WAVE file of any of the PCM formats: 16-bit PCM
// with the plain 44-byte header, 24- and 32-bit integers as
// WAVE_FORMAT_EXTENSIBLE with a channel mask, 32-bit floats with format tag
// 3 and a fact chunk. An output whose RIFF size would not fit 32 bits is
// RF64 with a ds64 chunk; where the output may grow that far, a JUNK chunk
// of the ds64 chunk's size stands in its place, so that the header can
// become RF64 when the sizes are known.
#pragma once

#include <cstdint>

#include "synthesis/decode_choices.h"

namespace quarvel {

// The largest RIFF size (file length less 8) written as RIFF rather than
// RF64: 2^32 - 1, unless the environment's QUARVEL_RF64_THRESHOLD (bytes) or
// SetWaveRf64Threshold says less. Read once, at the first call.
uint64_t WaveRf64Threshold();
// For tests: the threshold from now on; 0 puts back the default.
void SetWaveRf64Threshold(uint64_t riffBytes);

// The header's bytes: 44 for 16-bit PCM, at most kWaveHeaderRoom.
inline constexpr uint32_t kWaveHeaderRoom = 128;
struct WaveHeaderBytes {
    uint8_t bytes[kWaveHeaderRoom];
    uint32_t size;
};

enum WaveShape : uint8_t {
    kWaveRiff,          // plain RIFF
    kWaveRiffReserved,  // RIFF with a JUNK chunk that can become ds64
    kWaveRf64,          // RF64 with its ds64 chunk
    kWaveRiffUnsized,   // plain RIFF whose sizes say "to the end" (0xFFFFFFFF): for a pipe
};

// The header of `dataBytes` of PCM in `format` (PcmFormat) with `channels`
// channels at `rate` Hz, in the given shape.
WaveHeaderBytes MakeWaveHeader(PcmFormat format, uint16_t channels, uint32_t rate, WaveShape shape, uint64_t dataBytes);

// The shape a header with a 36-byte room needs for `dataBytes`: RF64 when
// the RIFF size passes the threshold, else RIFF with JUNK.
WaveShape RoomShape(PcmFormat format, uint16_t channels, uint32_t rate, uint64_t dataBytes);
// True when `dataBytes` comes within an eighth of the threshold: a file
// that may grow that far is given the room.
bool WaveNearThreshold(PcmFormat format, uint16_t channels, uint32_t rate, uint64_t dataBytes);

}  // namespace quarvel
