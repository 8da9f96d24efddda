// SPDX-License-Identifier: BSD-2-Clause
#include "synthesis/instruction_set.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace quarvel {

namespace {

std::atomic<unsigned>& Mask() {
    static std::atomic<unsigned> mask{[] {
        const char* setting = std::getenv("QUARVEL_SIMD");
        return setting != nullptr && std::strcmp(setting, "0") == 0 ? 0u : ~0u;
    }()};
    return mask;
}

}  // namespace

bool ProcessorHasAvx2() {
#if QUARVEL_HAS_AVX2_TARGET
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

bool ProcessorHasAvx512() {
#if QUARVEL_HAS_AVX2_TARGET
    static const bool present = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") != 0;
    }();
    return present;
#else
    return false;
#endif
}

unsigned CpuFeaturesPresent() {
    static const unsigned present = ProcessorHasAvx2() ? kCpuAvx2 : 0u;
    return present;
}

unsigned CpuFeatureMask() { return Mask().load(std::memory_order_relaxed); }

unsigned SetCpuFeatureMask(unsigned mask) { return Mask().exchange(mask, std::memory_order_relaxed); }

InstructionSet ChosenInstructionSet() {
    const unsigned usable = CpuFeaturesPresent() & CpuFeatureMask();
    return (usable & kCpuAvx2) != 0 ? InstructionSet::Avx2 : InstructionSet::Baseline;
}

}  // namespace quarvel
