// The 44-byte RIFF/WAVE header of a converted file.
#pragma once

#include <cstdint>

#include "quarvel/quarvel.h"

namespace quarvel {

inline constexpr uint32_t kWaveHeaderBytes = 44;
// Offsets of the two sizes from the header's first byte.
inline constexpr uint32_t kRiffSizeOffset = 4;
inline constexpr uint32_t kDataSizeOffset = 40;

// Writes the header at the file's current position in eight writes, in file
// order, with `dataBytes` as the data size. False as soon as one write fails.
bool WriteWaveHeader(int file, const PCMWAVEFORMAT& format, uint32_t dataBytes);

// Rewrites both sizes of the header at `headerStart` for `dataBytes` of PCM
// (sizes beyond what 32 bits hold are saturated), then leaves the file
// position at the end of the data. False when a seek or write fails.
bool FixWaveSizes(int file, int64_t headerStart, uint64_t dataBytes);

}  // namespace quarvel
