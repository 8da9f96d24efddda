// SPDX-License-Identifier: BSD-2-Clause
#include "synthesis/floating_point_environment.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quarvel {

#if defined(__x86_64__)

namespace {

// MXCSR: all exceptions masked, round to nearest, no flush to zero, no
// denormals-are-zero; its low six bits are the exception flags.
constexpr uint32_t kDefaultMxcsr = 0x1F80;
constexpr uint32_t kMxcsrFlags = 0x3F;
// The x87 control word of the default environment: all exceptions masked,
// 64-bit precision, round to nearest.
constexpr uint16_t kDefaultX87Control = 0x037F;

}  // namespace

void EnterDefaultFloatingPoint(SavedFloatingPoint& saved) {
    uint16_t x87Control;
    asm volatile("fnstcw %0" : "=m"(x87Control));
    saved.mxcsr = _mm_getcsr();
    saved.whole = x87Control != kDefaultX87Control;
    if (saved.whole) {
        std::fegetenv(&saved.environment);
        std::fesetenv(FE_DFL_ENV);
    } else if ((saved.mxcsr & ~kMxcsrFlags) != kDefaultMxcsr) {
        _mm_setcsr(kDefaultMxcsr);
    }
}

void LeaveDefaultFloatingPoint(const SavedFloatingPoint& saved) {
    if (saved.whole)
        std::fesetenv(&saved.environment);
    else if (_mm_getcsr() != saved.mxcsr)
        _mm_setcsr(saved.mxcsr);
}

#else

void EnterDefaultFloatingPoint(SavedFloatingPoint& saved) {
    // Saved first, because the next call overwrites the caller's modes and flags.
    std::fegetenv(&saved.environment);
    std::fesetenv(FE_DFL_ENV);
}

void LeaveDefaultFloatingPoint(const SavedFloatingPoint& saved) { std::fesetenv(&saved.environment); }

#endif

}  // namespace quarvel
