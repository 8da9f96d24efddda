// SPDX-License-Identifier: BSD-2-Clause
// How a transform reads the subband samples of one block.
#pragma once

#include <cstdint>

namespace quarvel {

enum class ReadMode : uint8_t {
    Channel,  // one channel of a two-channel block: every second value
    Single,   // a single-channel block: consecutive values
    Mix,      // the sum of both channels of a two-channel block
};

// The lowest n subbands of the block starting at first (already moved one
// value on for channel 1), as 32-bit integers or floats; Mix gives L + R
// unhalved.
template <int n, typename Sample, typename Value>
inline void ReadSubbands(const Sample* first, ReadMode mode, Value* x) {
    switch (mode) {
        case ReadMode::Channel:
#pragma GCC unroll 32
            for (int i = 0; i < n; ++i) x[i] = first[2 * i];
            break;
        case ReadMode::Single:
#pragma GCC unroll 32
            for (int i = 0; i < n; ++i) x[i] = first[i];
            break;
        case ReadMode::Mix:
#pragma GCC unroll 32
            for (int i = 0; i < n; ++i) x[i] = first[2 * i] + first[2 * i + 1];
            break;
    }
}

// Ring block r blocks older than the one at ringOffset (bytes) in a ring of
// 16 blocks of n values.
template <int n, typename T>
inline T* RingBlock(T* ring, uint16_t ringOffset, int r) {
    return ring + ((ringOffset / 4 + r * n) & (16 * n - 1));
}

}  // namespace quarvel
