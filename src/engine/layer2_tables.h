// SPDX-License-Identifier: BSD-2-Clause
// The constant tables of the Layer II engine: quantisation classes, the five
// allocation tables as four regions each, table selection, intensity-stereo
// bounds, scale-factor multipliers and the degrouping of grouped codewords.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quarvel {

inline constexpr int kQuantClassCount = 18;

// One quantisation class. Its factor is the nearest integer to
// 2^(16 + shift) / levels, so factor / 2^shift stands for 2^16 / levels
// while the factor itself fits 16 bits.
struct QuantClass {
    uint32_t levels;         // 0 for no allocation
    uint8_t codeBits;        // bits of one code, or of the grouped codeword
    bool grouped;            // three samples share one codeword (3, 5, 9 levels)
    uint8_t bitsPerGranule;  // bits one entry's three samples occupy
    uint16_t factor;
    uint8_t shift;
};

namespace layer2_detail {

constexpr QuantClass MakeClass(uint32_t levels, uint8_t codeBits, bool grouped, uint8_t shift) {
    uint8_t perGranule = static_cast<uint8_t>(grouped ? codeBits : 3 * codeBits);
    uint16_t factor = 0;
    if (levels != 0) {
        uint64_t scaled = uint64_t{1} << (16 + shift);
        factor = static_cast<uint16_t>((2 * scaled + levels) / (2 * levels));  // halves go up
    }
    return QuantClass{levels, codeBits, grouped, perGranule, factor, shift};
}

}  // namespace layer2_detail

inline constexpr std::array<QuantClass, kQuantClassCount> kQuantClasses = [] {
    using layer2_detail::MakeClass;
    std::array<QuantClass, kQuantClassCount> c{};
    c[0] = QuantClass{0, 0, false, 0, 0, 0};
    c[1] = MakeClass(3, 5, true, 0);
    c[2] = MakeClass(5, 7, true, 0);
    c[3] = MakeClass(7, 3, false, 1);
    c[4] = MakeClass(9, 10, true, 1);
    // Classes 5..17: 2^b - 1 levels in b = 4..16 bits, shift b - 2.
    for (int i = 5; i < kQuantClassCount; ++i) {
        uint8_t bits = static_cast<uint8_t>(i - 1);
        c[i] = MakeClass((1u << bits) - 1, bits, false, static_cast<uint8_t>(bits - 2));
    }
    return c;
}();

// Allocation tables 0-4 (ISO/IEC 11172-3 Tables 3-B.2a-d, ISO/IEC 13818-3
// Table B.1): subbands in the four regions, whose fields are 4, 4, 3 and 2 bits.
inline constexpr int kAllocationTableCount = 5;
inline constexpr int kRegionCount = 4;
inline constexpr uint8_t kRegionFieldBits[kRegionCount] = {4, 4, 3, 2};
inline constexpr uint8_t kRegionSubbands[kAllocationTableCount][kRegionCount] = {
    {3, 8, 12, 4}, {3, 8, 12, 7}, {2, 0, 6, 0}, {2, 0, 10, 0}, {4, 0, 7, 19},
};

// Class of each allocation code, by table and region; codes a field cannot
// reach (and absent regions) hold class 0.
extern const uint8_t kRegionClasses[kAllocationTableCount][kRegionCount][16];

// Allocation table by mode x 64 + sampling_frequency x 16 + bitrate_index for
// ID 1 streams; -1 where Layer II does not allow the combination.
extern const std::array<int8_t, 256> kTableSelection;

// The allocation table for a header's ID, mode, sampling_frequency and
// bitrate_index fields; -1 when Layer II refuses them. Fields from outside:
// out-of-range ones index no table.
inline int Layer2AllocationTable(int id, int mode, int samplingFrequency, int bitrateIndex) {
    if (samplingFrequency < 0 || samplingFrequency >= 3) return -1;
    if (id == 0) return 4;
    if (mode < 0 || mode > 3 || bitrateIndex < 0 || bitrateIndex > 15) return -1;
    return kTableSelection[static_cast<size_t>(mode * 64 + samplingFrequency * 16 + bitrateIndex)];
}

// Joint-stereo bound in entries by mode x 4 + mode_extension.
inline constexpr uint8_t kBoundEntries[16] = {64, 64, 64, 64, 8, 16, 24, 32, 64, 64, 64, 64, 32, 32, 32, 32};

// Scale-factor multipliers by 6-bit index: 2^(15 - n/3) rounded, at least 1
// (index 0: 32768, a scale factor of 2.0).
extern const std::array<uint16_t, 64> kScaleFactors;

// The reference precision's multipliers by class and scale-factor index:
// (2 / levels) x 2^(1 - n/3) in 16-bit units (32768 stands for 1.0), worked
// out in double precision and rounded once to single precision; every
// index has its exact scale factor (0 gives 2.0, 63 gives 2^-20). A centred
// sample value times its multiplier is the requantised sample times the
// scale factor. Class 0 gives 0.
extern const std::array<std::array<float, 64>, kQuantClassCount> kReferenceMultipliers;

// Indices below this can give values beyond the 16-bit range; its scale
// factor is kLoudIndexLimitScale.
inline constexpr uint32_t kLoudIndexLimit = 4;
inline constexpr int32_t kLoudIndexLimitScale = 13004;

// One grouped codeword's three sample values, first in time first.
struct DegroupedTriple {
    int8_t first;
    int8_t second;
    int16_t third;
};

// Degrouping by codeword for 3 levels (32 codewords), 5 (128) and 9 (1024).
extern const std::array<DegroupedTriple, 32> kDegroup3;
extern const std::array<DegroupedTriple, 128> kDegroup5;
extern const std::array<DegroupedTriple, 1024> kDegroup9;

}  // namespace quarvel
