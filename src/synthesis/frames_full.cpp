// SPDX-License-Identifier: BSD-2-Clause
// The frame loops at full rate for the baseline instruction set.
#include "synthesis/frame_loop_template.h"

namespace quarvel {

QUARVEL_RATE_FRAMES(PlainFrame, 32, QUARVEL_PRECISE_ONLY)

}  // namespace quarvel
