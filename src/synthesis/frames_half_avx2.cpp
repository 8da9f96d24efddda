// SPDX-License-Identifier: BSD-2-Clause
// The frame loops at half rate for AVX2 (the target is set per routine, so
// nothing else in this unit, nor any shared inline routine, is built for it).
#include "synthesis/frame_loop_template.h"

#if QUARVEL_HAS_AVX2_TARGET
namespace quarvel {

QUARVEL_RATE_FRAMES(Avx2Frame, 16, QUARVEL_WITH_QUICK)
QUARVEL_RATE_FRAMES(Avx512Frame, 16, QUARVEL_FRAME_QUICK)
QUARVEL_FRAME(Avx512Frame, 16, Stereo, Integer)

}  // namespace quarvel
#endif
