// SPDX-License-Identifier: BSD-2-Clause
#include "synthesis/floating_point_environment.h"

namespace quarvel {

void EnterDefaultFloatingPoint(SavedFloatingPoint& saved) {
    // Saved first, because the next call overwrites the caller's modes and flags.
    std::fegetenv(&saved.environment);
    std::fesetenv(FE_DFL_ENV);
}

// Exception flags raised since entering are discarded, not merged into the caller's.
void LeaveDefaultFloatingPoint(const SavedFloatingPoint& saved) { std::fesetenv(&saved.environment); }

}  // namespace quarvel
