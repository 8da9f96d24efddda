// SPDX-License-Identifier: BSD-2-Clause
// A frame's side-information layout, read without decoding it: where its
// fields lie, which bits its CRC-16 protects and whether the CRC it carries
// is right. Shared by the decode loop (which conceals a frame whose CRC
// fails) and the tools that list or split frames; cheap enough for a walk
// over a whole file (a few hundred nanoseconds a frame).
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarvel {

enum class CrcCheck : uint8_t { None, Ok, Failed };

struct FrameLayout {
    CrcCheck crc = CrcCheck::None;  // None: the frame carries no CRC
    uint16_t crcStored = 0, crcComputed = 0;
    uint32_t protectedBits = 0;   // bits the CRC covers: the header's last 16, allocation, scfsi
    uint32_t scaleFactorBit = 0;  // where the scale factors start, bits from the frame's first bit
    uint32_t ancillaryBit = 0;    // first bit after the audio data, from the frame's first bit
    uint32_t frameBits = 0;       // the frame's length in bits, padding included
};

// The walk reads no more than the frame's first this many bytes (header,
// CRC, allocation and selection information), whatever `length` says: a
// caller whose frame wraps in a ring may pass a copy of them alone.
inline constexpr uint32_t kFrameLayoutReadBytes = 64;

// Reads a whole Layer II frame's side information (its `length` bytes, header
// first) and computes its CRC. False when the header is no Layer II frame the
// decoder reads (another layer, a bit rate and mode Layer II forbids, a
// reserved sampling frequency) or when the side information or the audio
// data would run past the frame; the CRC fields are filled all the same once
// the bits the CRC covers lie within the frame. The header's sync is not
// looked at.
bool DescribeFrame(const uint8_t* frame, size_t length, FrameLayout& layout);

// The same for a Layer I frame: its CRC covers the header's last 16 bits and
// the bit allocation (Layer I has no selection information), so
// scaleFactorBit is where the protected span ends.
bool DescribeLayer1Frame(const uint8_t* frame, size_t length, FrameLayout& layout);

// DescribeLayer1Frame or DescribeFrame by the header's layer code: the walk
// of the frames the decoder reads.
bool DescribeDecodedFrame(const uint8_t* frame, size_t length, FrameLayout& layout);

// The CRC-16 of MPEG audio (x^16 + x^15 + x^2 + 1, most significant bit
// first) carried on from `crc` over `bits` bits of `bytes` starting at bit
// `firstBit` (0: the top bit of bytes[0]). Start from 0xFFFF.
uint16_t Crc16(uint16_t crc, const uint8_t* bytes, uint32_t firstBit, uint32_t bits);

}  // namespace quarvel
