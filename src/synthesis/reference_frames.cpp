// SPDX-License-Identifier: BSD-2-Clause
// The reference frame loops for the baseline instruction set.
#include "synthesis/reference_frame_loop.h"

namespace quarvel {

QUARVEL_REFERENCE_FRAMES(PlainReference)

}  // namespace quarvel
