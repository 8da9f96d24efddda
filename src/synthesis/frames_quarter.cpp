// SPDX-License-Identifier: BSD-2-Clause
// The frame loops at quarter rate for the baseline instruction set.
#include "synthesis/frame_loop_template.h"

namespace quarvel {

QUARVEL_RATE_FRAMES(PlainFrame, 8, QUARVEL_WITH_QUICK)

}  // namespace quarvel
