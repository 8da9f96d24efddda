#include "synthesis/instruction_set.h"

namespace quarvel {

bool synthesisUsesAvx2 = false;

bool ProcessorHasAvx2() {
#if QUARVEL_HAS_AVX2_TARGET
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

}  // namespace quarvel
