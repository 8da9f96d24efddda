// SPDX-License-Identifier: BSD-2-Clause
#include "coded_samples.h"

#include <algorithm>
#include <cstdint>

namespace quarvel::bench {
namespace {

// kbit/s by bitrate_index, Layer II.
constexpr int kMpeg1Rates[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
constexpr int kLowRates[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
constexpr int kMpeg1Sampling[3] = {44100, 48000, 32000};
constexpr int kLowSampling[3] = {22050, 24000, 16000};

// The allocation field's width in each subband of the five allocation
// tables: up to sblimit, in runs of (count, bits).
struct Run {
    int count, bits;
};
struct AllocationTable {
    Run runs[3];
};
constexpr AllocationTable kTableA = {{{11, 4}, {12, 3}, {4, 2}}};   // 27 subbands
constexpr AllocationTable kTableB = {{{11, 4}, {12, 3}, {7, 2}}};   // 30
constexpr AllocationTable kTableC = {{{2, 4}, {6, 3}, {0, 0}}};     // 8
constexpr AllocationTable kTableD = {{{2, 4}, {10, 3}, {0, 0}}};    // 12
constexpr AllocationTable kTableLow = {{{4, 4}, {7, 3}, {19, 2}}};  // 30, lower sampling frequencies

const AllocationTable& TableFor(bool low, int sampling, int kbitsPerChannel) {
    if (low) return kTableLow;
    if (kbitsPerChannel <= 48) return sampling == 32000 ? kTableD : kTableC;
    if (sampling == 48000 || kbitsPerChannel <= 80) return kTableA;
    return kTableB;
}

struct BitCursor {
    const uint8_t* bytes;
    uint64_t bit;
    uint32_t Read(int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i, ++bit) value = value << 1 | ((bytes[bit >> 3] >> (7 - (bit & 7))) & 1);
        return value;
    }
};

}  // namespace

CodedSamples CountCodedSamples(const StreamBytes& stream) {
    const uint8_t* const data = stream.bytes.data();
    uint64_t frames = 0, samples = 0;
    for (size_t at = 0; at + 4 <= stream.length;) {
        const uint8_t* h = data + at;
        const bool sync = h[0] == 0xFF && (h[1] & 0xE0) == 0xE0;
        const bool low = (h[1] & 0x18) == 0x10, mpeg1 = (h[1] & 0x18) == 0x18;
        const int rateIndex = h[2] >> 4, samplingIndex = (h[2] >> 2) & 3;
        if (!sync || !(low || mpeg1) || (h[1] & 0x06) != 0x04 || rateIndex == 0 || rateIndex == 15 ||
            samplingIndex == 3) {
            ++at;
            continue;
        }
        const int kbits = (low ? kLowRates : kMpeg1Rates)[rateIndex];
        const int sampling = (low ? kLowSampling : kMpeg1Sampling)[samplingIndex];
        const size_t length = static_cast<size_t>(144000 * kbits / sampling + ((h[2] >> 1) & 1));
        if (at + length > stream.length) break;
        const int mode = h[3] >> 6;
        const int channels = mode == 3 ? 1 : 2;
        const AllocationTable& table = TableFor(low, sampling, kbits / channels);
        int sblimit = 0;
        for (const Run& run : table.runs) sblimit += run.count;
        const int bound = mode == 1 ? std::min(4 * (((h[3] >> 4) & 3) + 1), sblimit) : sblimit;

        BitCursor reader{h, (h[1] & 1) ? 32u : 48u};  // after the header and any CRC
        int subband = 0;
        for (const Run& run : table.runs) {
            for (int i = 0; i < run.count; ++i, ++subband) {
                const int coded = subband < bound ? channels : 1;
                for (int c = 0; c < coded; ++c) samples += reader.Read(run.bits) != 0 ? 36 : 0;
            }
        }
        ++frames;
        at += length;
    }
    return {frames, frames ? static_cast<double>(samples) / static_cast<double>(frames) : 0};
}

}  // namespace quarvel::bench
