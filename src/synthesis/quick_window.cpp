// SPDX-License-Identifier: BSD-2-Clause
// QuickWindow16 and QuickWindow8 as routines of their own (the frame loop
// inlines the same kernel).
#include "synthesis/quick_synthesis.h"

namespace quarvel {

void QuickWindow16(const int32_t* ring, uint16_t ringOffset, uint8_t* output, int spacing) {
    QuickWindow<16, false>(ring, ringOffset, output, spacing);
}

void QuickWindow8(const int32_t* ring, uint16_t ringOffset, uint8_t* output, int spacing) {
    QuickWindow<8, false>(ring, ringOffset, output, spacing);
}

}  // namespace quarvel
