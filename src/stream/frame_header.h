// SPDX-License-Identifier: BSD-2-Clause
// The decoder's frame header record: its fields, the rates they give and the
// frame length, on the tables of the frame geometry.
#pragma once

#include <cstdint>

#include "quarvel/quarvel.h"

namespace quarvel {

// Bit rate in bit/s for a header: 0 for free format, 0xFFFFFFFF for index
// 15. An odd layer code (Layer I, and Layer III with it) takes the Layer I
// row, an even one the Layer II row.
uint32_t BitRateBitsPerSecond(const FrameHeader& header);

// Output sample rate in Hz for ID, sampling_frequency 0..2 and nr 0..2 (the
// stream's rate halved nr times); 0 for values out of range.
uint32_t OutputSampleRate(int16_t id, int16_t samplingFrequency, int16_t nr);

// Layer II frame length without the padding slot for bitrate_index 1..14 and
// sampling_frequency 0..2 of version `id` (144 x bit rate / sampling frequency).
int16_t Layer2FrameLength(int id, int bitrateIndex, int samplingFrequency);

// Channels of the stream by mode: 2, 2, 2, 1.
inline int16_t StreamChannelCount(int16_t mode) { return mode == 3 ? 1 : 2; }

// True when the two bytes start a frame (the 12-bit sync word 0xFFF).
inline bool IsFrameStart(const uint8_t* bytes) { return bytes[0] == 0xFF && (bytes[1] & 0xF0) == 0xF0; }

// Fills the twelve fields after syncword from four header bytes.
void FillHeaderFields(FrameHeader& header, const uint8_t* bytes);

// The decoder's header parse: frame length in bytes without the padding slot,
// 0 when no frame starts there or no length follows. `available` bytes are
// readable at `bytes`; nothing outside them is read.
int16_t ParseFrameHeader(const uint8_t* bytes, uint16_t available, FrameHeader& header);

// Length of a free-format frame found from the distance to the next headers.
int16_t FreeFormatLength(const uint8_t* bytes, uint16_t available, const FrameHeader& header);

// The bit rate in bit/s a free-format frame of `frameLength` bytes (without
// padding) implies; 0 for a reserved sampling frequency or layer.
uint32_t FreeFormatBitRate(uint32_t frameLength, const FrameHeader& header);

}  // namespace quarvel
