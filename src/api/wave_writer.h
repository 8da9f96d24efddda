// SPDX-License-Identifier: BSD-2-Clause
// A RIFF/WAVE file of any of the PCM formats, written as the PCM arrives:
// 16-bit PCM with the plain 44-byte header, 24- and 32-bit integers as
// WAVE_FORMAT_EXTENSIBLE with a channel mask, 32-bit floats with format tag
// 3 and a fact chunk. An output whose RIFF size would not fit 32 bits is
// written as RF64 with a ds64 chunk; where the output may grow that far, a
// JUNK chunk of the ds64 chunk's size is written in its place, so that the
// header can become RF64 when the sizes are known.
#pragma once

#include <cstdint>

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
};

// The header of `dataBytes` of PCM in `format` (PcmFormat) with `channels`
// channels at `rate` Hz, in the given shape.
WaveHeaderBytes MakeWaveHeader(uint8_t format, uint16_t channels, uint32_t rate, WaveShape shape, uint64_t dataBytes);

// A file being written: header, then PCM appended, then the header's sizes
// made right where the file can be rewritten.
struct WaveWriter {
    int file = -1;
    int64_t headerStart = -1;  // -1 when the output cannot be rewritten (a pipe)
    uint8_t format = 0;
    uint16_t channels = 0;
    uint32_t rate = 0;
    WaveShape shape = kWaveRiff;
    uint64_t dataBytes = 0;
};

// Writes the header at the file's position for an expected `estimatedBytes`
// of PCM; a shape that can hold more than the estimate is chosen where the
// estimate comes within an eighth of the threshold. False when a write fails.
bool WaveBegin(WaveWriter& writer, int file, uint8_t format, uint16_t channels, uint32_t rate, uint64_t estimatedBytes);
// Appends PCM; false when the write fails.
bool WaveAppend(WaveWriter& writer, const void* pcm, uint32_t bytes);
// Rewrites the header for the PCM written (RIFF or RF64 as the size needs,
// when the shape allows; a plain RIFF header past its reach keeps 2^32 - 1)
// and leaves the position at the end of the data. A file that cannot be
// rewritten keeps its estimated header. False when a seek or write fails.
bool WaveFinish(WaveWriter& writer);

}  // namespace quarvel
