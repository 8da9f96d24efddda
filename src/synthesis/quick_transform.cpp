// SPDX-License-Identifier: BSD-2-Clause
// Transform16 and Transform8 as routines of their own (the frame loop inlines
// the same kernel).
#include "synthesis/quick_synthesis.h"

namespace quarvel {

void Transform16(const int16_t* first, ReadMode mode, int32_t* ring, uint16_t ringOffset) {
    QuickTransform<16>(first, mode, ring, ringOffset);
}

void Transform8(const int16_t* first, ReadMode mode, int32_t* ring, uint16_t ringOffset) {
    QuickTransform<8>(first, mode, ring, ringOffset);
}

}  // namespace quarvel
