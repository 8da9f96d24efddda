// SPDX-License-Identifier: BSD-2-Clause
// The reference frame loops for AVX2 (the target is
// set per routine, so nothing else in this unit is built for it).
#include "synthesis/reference_frame_loop.h"

#if QUARVEL_HAS_AVX2_TARGET
namespace quarvel {

QUARVEL_REFERENCE_FRAMES(Avx2Reference)
QUARVEL_REFERENCE_RATE(Avx512Reference, 32)

}  // namespace quarvel
#endif
