// SPDX-License-Identifier: BSD-2-Clause
// The instruction-set features of the synthesis, for hosts and tests.
#include "quarvel/decoder.h"
#include "synthesis/instruction_set.h"

using namespace quarvel;

static_assert(unsigned{QUARVEL_CPU_AVX2} == unsigned{kCpuAvx2});

extern "C" QUARVEL_API unsigned quarvel_cpu_flags(void) { return CpuFeaturesPresent(); }

extern "C" QUARVEL_API unsigned quarvel_set_cpu_mask(unsigned mask) { return SetCpuFeatureMask(mask); }
