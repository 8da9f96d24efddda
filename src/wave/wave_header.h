// SPDX-License-Identifier: BSD-2-Clause
// The 44-byte RIFF/WAVE header of a converted file.
#pragma once

#include <cstdint>

#include "quarvel/quarvel.h"

namespace quarvel {

inline constexpr uint32_t kWaveHeaderBytes = 44;
// Offsets of the two sizes from the header's first byte.
inline constexpr uint32_t kRiffSizeOffset = 4;
inline constexpr uint32_t kDataSizeOffset = 40;

// The largest data size the header can state for frames of `blockAlign`
// bytes: the RIFF size (data + 36) must fit 32 bits, and the data size is a
// whole number of sample frames.
uint32_t LargestWaveDataBytes(uint16_t blockAlign);

// `dataBytes` as the header states it: saturated at LargestWaveDataBytes.
uint32_t StatedWaveDataBytes(uint64_t dataBytes, uint16_t blockAlign);

// For tests: a smaller ceiling in place of the RIFF size's 32 bits, so that
// the saturation can be shown without writing 4 GiB; 0 restores it.
void SetWaveSizeCeilingForTests(uint32_t riffSizeCeiling);

// Writes the header at the file's current position in eight writes, in file
// order, stating `dataBytes` as the data size (saturated). False as soon as
// one write fails.
bool WriteWaveHeader(int file, const PCMWAVEFORMAT& format, uint64_t dataBytes);

// Rewrites both sizes of the header at `headerStart` for `dataBytes` of PCM
// (saturated), then leaves the file position at the end of the data. False
// when a seek or write fails.
bool FixWaveSizes(int file, int64_t headerStart, const PCMWAVEFORMAT& format, uint64_t dataBytes);

}  // namespace quarvel
