// SPDX-License-Identifier: BSD-2-Clause
// The frame loops at half rate for the baseline instruction set.
#include "synthesis/frame_loop_template.h"

namespace quarvel {

QUARVEL_RATE_FRAMES(PlainFrame, 16, QUARVEL_WITH_QUICK)

}  // namespace quarvel
