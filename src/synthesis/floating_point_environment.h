// SPDX-License-Identifier: BSD-2-Clause
// The floating-point environment the Floating, Mixed and Reference synthesis
// runs in: round to nearest, no flush to zero, exceptions masked. The host's
// thread shares the environment, so the caller's is put back afterwards,
// its exception flags included.
//
// This happens once a frame, and a whole save and load of the environment
// (fegetenv, fesetenv) costs a few hundred cycles on x86-64, mostly for the
// x87 part the SSE arithmetic never uses. There the control registers are
// read instead (a few cycles) and MXCSR written only when it differs: almost
// always the host already runs in the default, and what changes is at most
// the flags the frame raised, which one MXCSR write puts back. An x87
// control word other than the default falls back to the whole round trip.
#pragma once

#include <cfenv>
#include <cstdint>

namespace quarvel {

struct SavedFloatingPoint {
#if defined(__x86_64__)
    uint32_t mxcsr;  // the caller's, flags included
    bool whole;      // the whole environment was saved into `environment`
#endif
    std::fenv_t environment;
};

void EnterDefaultFloatingPoint(SavedFloatingPoint& saved);
void LeaveDefaultFloatingPoint(const SavedFloatingPoint& saved);

}  // namespace quarvel
