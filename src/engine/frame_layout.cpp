// SPDX-License-Identifier: BSD-2-Clause
#include "engine/frame_layout.h"

#include <array>
#include <cstring>

#include "engine/bit_reader.h"
#include "engine/layer2_tables.h"

namespace quarvel {

namespace {

constexpr uint16_t kCrcPolynomial = 0x8005;

constexpr std::array<uint16_t, 256> BuildCrcTable() {
    std::array<uint16_t, 256> t{};
    for (uint32_t byte = 0; byte < 256; ++byte) {
        uint32_t crc = byte << 8;
        for (int i = 0; i < 8; ++i) crc = (crc & 0x8000) ? (crc << 1) ^ kCrcPolynomial : crc << 1;
        t[byte] = static_cast<uint16_t>(crc);
    }
    return t;
}

constexpr std::array<uint16_t, 256> kCrcTable = BuildCrcTable();

uint16_t CrcBits(uint16_t crc, uint32_t value, uint32_t count) {
    for (uint32_t i = count; i-- > 0;) {
        const bool in = ((value >> i) & 1) != 0;
        const bool top = (crc & 0x8000) != 0;
        crc = static_cast<uint16_t>(crc << 1);
        if (in != top) crc ^= kCrcPolynomial;
    }
    return crc;
}

// The side information this walk reads (header, CRC, allocation and
// selection of two channels: 356 bits at the most) comes from a zero-padded
// copy, so the reader never needs bounds checks and never touches memory
// past the frame; the bits read are compared with the frame's afterwards.
constexpr uint32_t kSideCopyBytes = kFrameLayoutReadBytes;
struct SideCopy {
    alignas(8) uint8_t bytes[kSideCopyBytes + 8];
};

void CopySide(const uint8_t* frame, size_t length, SideCopy& copy) {
    const size_t n = length < kSideCopyBytes ? length : kSideCopyBytes;
    std::memcpy(copy.bytes, frame, n);
    std::memset(copy.bytes + n, 0, sizeof copy.bytes - n);
}

// The CRC over the header's last 16 bits and the `sideBits` after the CRC
// word, and the word the frame carries.
void CheckCrc(const uint8_t* frame, uint32_t sideBits, FrameLayout& layout) {
    layout.protectedBits = 16 + sideBits;
    uint16_t crc = Crc16(0xFFFF, frame, 16, 16);
    crc = Crc16(crc, frame, 48, sideBits);
    layout.crcComputed = crc;
    layout.crcStored = static_cast<uint16_t>(frame[4] << 8 | frame[5]);
    layout.crc = crc == layout.crcStored ? CrcCheck::Ok : CrcCheck::Failed;
}

// The CRC is judged whenever the span it covers lies within the frame, so
// that a frame claiming more audio than it holds still has its check.
bool Finish(const uint8_t* frame, bool protectedFrame, uint32_t sideEnd, uint64_t audioBits, FrameLayout& layout) {
    layout.crc = CrcCheck::None;
    layout.protectedBits = 0;
    layout.crcStored = layout.crcComputed = 0;
    layout.scaleFactorBit = sideEnd;
    layout.ancillaryBit = 0;
    if (sideEnd > layout.frameBits) return false;
    if (protectedFrame) CheckCrc(frame, sideEnd - 48, layout);
    if (audioBits > layout.frameBits) return false;
    layout.ancillaryBit = static_cast<uint32_t>(audioBits);
    return true;
}

}  // namespace

uint16_t Crc16(uint16_t crc, const uint8_t* bytes, uint32_t firstBit, uint32_t bits) {
    const uint8_t* p = bytes + firstBit / 8;
    const uint32_t lead = firstBit % 8;
    if (lead != 0) {
        const uint32_t take = bits < 8 - lead ? bits : 8 - lead;
        crc = CrcBits(crc, (*p & (0xFFu >> lead)) >> (8 - lead - take), take);
        bits -= take;
        ++p;
    }
    for (; bits >= 8; bits -= 8)
        crc = static_cast<uint16_t>(crc << 8 ^ kCrcTable[static_cast<uint8_t>(crc >> 8 ^ *p++)]);
    if (bits != 0) crc = CrcBits(crc, *p >> (8 - bits), bits);
    return crc;
}

bool DescribeFrame(const uint8_t* frame, size_t length, FrameLayout& layout) {
    if (length < 4 || length > 0xFFFFFFF) return false;
    if (((frame[1] >> 1) & 3) != 2) return false;  // layer code 2: Layer II
    const int id = (frame[1] >> 3) & 1, bitrateIndex = frame[2] >> 4, sf = (frame[2] >> 2) & 3;
    const int mode = frame[3] >> 6, modeExtension = (frame[3] >> 4) & 3;
    const int table = Layer2AllocationTable(id, mode, sf, bitrateIndex);
    if (table < 0) return false;
    const bool protectedFrame = (frame[1] & 1) == 0;
    const uint32_t start = protectedFrame ? 48 : 32;
    if (8 * length < start) return false;
    layout.frameBits = static_cast<uint32_t>(8 * length);

    const int channels = mode == 3 ? 1 : 2;
    const int bound = kBoundEntries[mode * 4 + modeExtension] / channels;  // in subbands
    SideCopy copy;
    CopySide(frame, length, copy);
    BitReader reader;
    reader.Start(copy.bytes, start / 8);

    uint8_t classes[32][2];
    int subbands = 0;
    uint32_t granuleBits = 0;
    for (int region = 0; region < kRegionCount; ++region) {
        const uint32_t width = kRegionFieldBits[region];
        const uint8_t* regionClasses = kRegionClasses[table][region];
        for (int n = kRegionSubbands[table][region]; n > 0; --n, ++subbands) {
            for (int ch = 0; ch < channels; ++ch) {
                if (subbands >= bound && ch == 1) {
                    classes[subbands][1] = classes[subbands][0];  // one field and one set of codes for both
                    break;
                }
                const uint8_t c = regionClasses[reader.Read(width)];
                classes[subbands][ch] = c;
                granuleBits += kQuantClasses[c].bitsPerGranule;
            }
        }
    }
    uint32_t scaleFactorBits = 0;
    for (int sb = 0; sb < subbands; ++sb) {
        for (int ch = 0; ch < channels; ++ch) {
            if (classes[sb][ch] == 0) continue;
            static constexpr uint8_t kBitsOfSelection[4] = {18, 12, 6, 12};
            scaleFactorBits += kBitsOfSelection[reader.Read(2)];
        }
    }
    const uint64_t audioBits = uint64_t{reader.bit} + scaleFactorBits + 12 * uint64_t{granuleBits};
    return Finish(frame, protectedFrame, reader.bit, audioBits, layout);
}

bool DescribeLayer1Frame(const uint8_t* frame, size_t length, FrameLayout& layout) {
    if (length < 4 || length > 0xFFFFFFF) return false;
    if (((frame[1] >> 1) & 3) != 3) return false;  // layer code 3: Layer I
    const bool protectedFrame = (frame[1] & 1) == 0;
    const uint32_t start = protectedFrame ? 48 : 32;
    if (8 * length < start) return false;
    layout.frameBits = static_cast<uint32_t>(8 * length);
    const int mode = frame[3] >> 6, modeExtension = (frame[3] >> 4) & 3;
    const int channels = mode == 3 ? 1 : 2;
    const int bound = mode == 1 ? 4 * (modeExtension + 1) : 32;

    SideCopy copy;
    CopySide(frame, length, copy);
    BitReader reader;
    reader.Start(copy.bytes, start / 8);
    uint32_t scaleFactorBits = 0, blockBits = 0;
    bool forbidden = false;
    for (int sb = 0; sb < 32; ++sb) {
        const int fields = sb < bound ? channels : 1;
        for (int f = 0; f < fields; ++f) {
            const uint32_t allocation = reader.Read(4);
            // The forbidden code makes the frame unreadable, but its CRC is
            // judged all the same: damage the CRC catches is told as such.
            forbidden = forbidden || allocation == 15;
            if (allocation == 0 || allocation == 15) continue;
            blockBits += allocation + 1;
            // A field shared above the bound gives both channels a scale factor.
            scaleFactorBits += fields == channels ? 6 : 6 * channels;
        }
    }
    const uint64_t audioBits = uint64_t{reader.bit} + scaleFactorBits + 12 * uint64_t{blockBits};
    return Finish(frame, protectedFrame, reader.bit, audioBits, layout) && !forbidden;
}

bool DescribeDecodedFrame(const uint8_t* frame, size_t length, FrameLayout& layout) {
    if (length >= 4 && ((frame[1] >> 1) & 3) == 3) return DescribeLayer1Frame(frame, length, layout);
    return DescribeFrame(frame, length, layout);
}

}  // namespace quarvel
