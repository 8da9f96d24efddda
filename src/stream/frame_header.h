// SPDX-License-Identifier: BSD-2-Clause
// The decoder's frame header record: its fields, the rates they give and the
// frame length, on the tables of the frame geometry.
#pragma once

#include <cstdint>

#include "quarvel/quarvel.h"

namespace quarvel {

// The fields of a frame header as the decoder reads them. GETMP2HEADINFO's
// 16-bit FrameHeader (quarvel.h) is a copy made at the exported edge; the
// decoder's own record keeps to the values and has no layout to keep.
struct FrameFields {
    uint16_t syncword;  // 0 where no frame starts; else 1 (ParseFrameHeader) or 4095 (ReadHeaderInfo)
    uint8_t ID;         // 1 MPEG-1, 0 lower sampling frequencies
    uint8_t layer;      // 3 Layer I, 2 Layer II, 1 Layer III, 0 reserved
    uint8_t protection_bit;
    uint8_t bitrate_index;
    uint8_t sampling_frequency;
    uint8_t padding_bit;
    uint8_t private_bit;
    uint8_t mode;
    uint8_t mode_extension;
    uint8_t copyright;
    uint8_t original_copy;
    uint8_t emphasis;
};

// Bit rate in bit/s for a header: 0 for free format, 0xFFFFFFFF for index
// 15. An odd layer code (Layer I, and Layer III with it) takes the Layer I
// row, an even one the Layer II row.
uint32_t BitRateBitsPerSecond(const FrameFields& header);

// Output sample rate in Hz for ID, sampling_frequency 0..2 and nr 0..2 (the
// stream's rate halved nr times); 0 for values out of range.
uint32_t OutputSampleRate(int16_t id, int16_t samplingFrequency, int16_t nr);

// Layer II frame length without the padding slot for bitrate_index 1..14 and
// sampling_frequency 0..2 of version `id` (144 x bit rate / sampling frequency).
int16_t Layer2FrameLength(int id, int bitrateIndex, int samplingFrequency);
// Layer I's, in its 4-byte slots (12 x bit rate / sampling frequency slots).
int16_t Layer1FrameLength(int id, int bitrateIndex, int samplingFrequency);

// Channels of the stream by mode: 2, 2, 2, 1.
inline int16_t StreamChannelCount(int16_t mode) { return mode == 3 ? 1 : 2; }

// True when the two bytes start a frame (the 12-bit sync word 0xFFF).
inline bool IsFrameStart(const uint8_t* bytes) { return bytes[0] == 0xFF && (bytes[1] & 0xF0) == 0xF0; }

// Fills the twelve fields after syncword from four header bytes.
void FillHeaderFields(FrameFields& header, const uint8_t* bytes);

// The decoder's header parse: frame length in bytes without the padding slot,
// 0 when no frame starts there or no length follows. `available` bytes are
// readable at `bytes`; nothing outside them is read.
int16_t ParseFrameHeader(const uint8_t* bytes, uint16_t available, FrameFields& header);

// Length of a free-format frame found from the distance to the next headers.
int16_t FreeFormatLength(const uint8_t* bytes, uint16_t available, const FrameFields& header);

// The bit rate in bit/s a free-format frame of `frameLength` bytes (without
// padding) implies; 0 for a reserved sampling frequency or layer.
uint32_t FreeFormatBitRate(uint32_t frameLength, const FrameFields& header);

}  // namespace quarvel
