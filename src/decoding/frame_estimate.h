// SPDX-License-Identifier: BSD-2-Clause
// The number of frames a file of a given length holds, from its first header.
#pragma once

#include <cstdint>

namespace quarvel {

// Frames in `fileBytes` bytes of a stream of `bitRate` bit/s at `sampleRate`
// Hz, rounded to the nearest whole frame (the half taken from the whole
// bytes of the average frame length). 0 when the header gives no usable
// rate: a bit rate of 0 (free format, no frame) or 0xFFFFFFFF (index 15), or
// a sample rate of 0.
uint32_t EstimateFrameCount(uint32_t bitRate, uint32_t sampleRate, uint32_t fileBytes);

}  // namespace quarvel
