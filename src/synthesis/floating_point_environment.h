// SPDX-License-Identifier: BSD-2-Clause
// The floating-point environment the Floating and Mixed synthesis runs in:
// round to nearest, no flush to zero, exceptions masked. The host's thread
// shares the environment, so the caller's is put back afterwards.
#pragma once

#include <cfenv>

namespace quarvel {

struct SavedFloatingPoint {
    std::fenv_t environment;
};

void EnterDefaultFloatingPoint(SavedFloatingPoint& saved);
void LeaveDefaultFloatingPoint(const SavedFloatingPoint& saved);

}  // namespace quarvel
