// SPDX-License-Identifier: BSD-2-Clause
// The frame loops at full rate for AVX2 (the target is set per routine, so
// nothing else in this unit, nor any shared inline routine, is built for it).
#include "synthesis/frame_loop_template.h"

#if QUARVEL_HAS_AVX2_TARGET
namespace quarvel {

QUARVEL_RATE_FRAMES(Avx2Frame, 32, QUARVEL_PRECISE_ONLY)
QUARVEL_RATE_FRAMES(Avx512Frame, 32, QUARVEL_FRAME_INTEGER)

}  // namespace quarvel
#endif
