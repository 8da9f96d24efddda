// SPDX-License-Identifier: BSD-2-Clause
#include "engine/layer2_tables.h"

#include <cstddef>

#include "stream/frame_geometry.h"

namespace quarvel {

constexpr uint8_t kRegionClasses[kAllocationTableCount][kRegionCount][16] = {
    // Tables 0 and 1 share their rows; they differ only in region 4's length.
    {{0, 1, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17},
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 17},
     {0, 1, 2, 3, 4, 5, 6, 17},
     {0, 1, 2, 17}},
    {{0, 1, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17},
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 17},
     {0, 1, 2, 3, 4, 5, 6, 17},
     {0, 1, 2, 17}},
    {{0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, {}, {0, 1, 2, 4, 5, 6, 7, 8}, {}},
    {{0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, {}, {0, 1, 2, 4, 5, 6, 7, 8}, {}},
    {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {}, {0, 1, 2, 4, 5, 6, 7, 8}, {0, 1, 2, 4}},
};

namespace {

// The standard's choice from the bit rate per channel (kbit/s, 0 for free
// format) and the sampling frequency.
constexpr int8_t TableFor(int perChannel, int samplingFrequency) {
    const bool at48 = samplingFrequency == 1, at32 = samplingFrequency == 2;
    if (perChannel == 0 || perChannel >= 96) return at48 ? 0 : 1;
    if (perChannel >= 56) return 0;
    return at32 ? 3 : 2;
}

constexpr std::array<int8_t, 256> BuildTableSelection() {
    std::array<int8_t, 256> t{};
    for (int mode = 0; mode < 4; ++mode) {
        for (int sf = 0; sf < 4; ++sf) {
            for (int index = 0; index < 16; ++index) {
                const int rate = static_cast<int>(BitRateKbps(kMpeg1, kLayer2, index));
                const bool single = mode == 3;
                bool allowed = sf != 3 && index != 15;
                if (single && rate >= 224) allowed = false;
                if (!single && (rate == 32 || rate == 48 || rate == 56 || rate == 80)) allowed = false;
                t[mode * 64 + sf * 16 + index] = allowed ? TableFor(single ? rate : rate / 2, sf) : int8_t{-1};
            }
        }
    }
    return t;
}

// 2^(15 - n/3), rounded half away from zero; 2^(-1/3) and 2^(-2/3) to double
// precision. Index 0 is 2^15 (a scale factor of 2.0), which the unsigned
// table holds; the products it gives are saturated where they are used.
constexpr std::array<uint16_t, 64> BuildScaleFactors() {
    constexpr double kThirds[3] = {1.0, 0.79370052598409973738, 0.62996052494743658238};
    std::array<uint16_t, 64> sf{};
    sf[0] = 32768;
    for (int n = 1; n < 64; ++n) {
        double v = 32768.0 * kThirds[n % 3];
        for (int q = 0; q < n / 3; ++q) v /= 2.0;
        int rounded = static_cast<int>(v + 0.5);
        sf[n] = static_cast<uint16_t>(rounded < 1 ? 1 : rounded);
    }
    return sf;
}

constexpr std::array<std::array<float, 64>, kQuantClassCount> BuildReferenceMultipliers() {
    constexpr double kThirds[3] = {1.0, 0.79370052598409973738, 0.62996052494743658238};
    std::array<std::array<float, 64>, kQuantClassCount> m{};
    for (int c = 1; c < kQuantClassCount; ++c) {
        const double step = 2.0 * 32768.0 / kQuantClasses[static_cast<std::size_t>(c)].levels;
        for (int n = 0; n < 64; ++n) {
            double scale = 2.0 * kThirds[n % 3];
            for (int q = 0; q < n / 3; ++q) scale /= 2.0;
            m[static_cast<std::size_t>(c)][static_cast<std::size_t>(n)] = static_cast<float>(step * scale);
        }
    }
    return m;
}

template <int Levels, std::size_t Count>
constexpr std::array<DegroupedTriple, Count> BuildDegroup() {
    constexpr int cube = Levels * Levels * Levels;
    constexpr int centre = (Levels - 1) / 2;
    std::array<DegroupedTriple, Count> t{};
    for (std::size_t c = 0; c < Count; ++c) {
        int digits = static_cast<int>(c) % cube;
        t[c].first = static_cast<int8_t>(digits % Levels - centre);
        t[c].second = static_cast<int8_t>(digits / Levels % Levels - centre);
        t[c].third = static_cast<int16_t>(digits / (Levels * Levels) - centre);
    }
    return t;
}

}  // namespace

constexpr std::array<int8_t, 256> kTableSelection = BuildTableSelection();
constexpr std::array<uint16_t, 64> kScaleFactors = BuildScaleFactors();
static_assert(kScaleFactors[kLoudIndexLimit] == kLoudIndexLimitScale);
constexpr std::array<std::array<float, 64>, kQuantClassCount> kReferenceMultipliers = BuildReferenceMultipliers();
constexpr std::array<DegroupedTriple, 32> kDegroup3 = BuildDegroup<3, 32>();
constexpr std::array<DegroupedTriple, 128> kDegroup5 = BuildDegroup<5, 128>();
constexpr std::array<DegroupedTriple, 1024> kDegroup9 = BuildDegroup<9, 1024>();

}  // namespace quarvel
