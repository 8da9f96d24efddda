// SPDX-License-Identifier: BSD-2-Clause
#include <cstring>

#include "synthesis/synthesis.h"

namespace quarvel {

void SynthesisReset(SynthesisState& state) {
    // The union shares this storage, so zero bytes make ringFloat 0.0f too.
    std::memset(state.ring, 0, sizeof(state.ring));
    state.ringOffset = 0;
}

}  // namespace quarvel
