// SPDX-License-Identifier: BSD-2-Clause
#include "synthesis/instruction_set.h"

#include <cstdlib>
#include <cstring>

namespace quarvel {

bool synthesisUsesAvx2 = false;

bool ProcessorHasAvx2() {
#if QUARVEL_HAS_AVX2_TARGET
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

bool SimdAllowedByEnvironment() {
    const char* setting = std::getenv("QUARVEL_SIMD");
    return setting == nullptr || std::strcmp(setting, "0") != 0;
}

}  // namespace quarvel
