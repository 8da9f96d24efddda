// SPDX-License-Identifier: BSD-2-Clause
#include "support/engine_harness.h"

#include <string>

namespace quarvel::test {

// Scans the 36 blocks in order and stops at the first unequal value, so a failed comparison names
// one position; equal buffers give an empty string.
std::string FirstDifference(const SubbandSampleBuffer& got, const SubbandSampleBuffer& want) {
    for (int b = 0; b < 36; ++b)
        for (int i = 0; i < 64; ++i)
            if (got.block[b][i] != want.block[b][i])
                return "block " + std::to_string(b) + " value " + std::to_string(i) + ": got " +
                       std::to_string(got.block[b][i]) + ", want " + std::to_string(want.block[b][i]);
    return "";
}

}  // namespace quarvel::test
