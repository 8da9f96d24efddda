// SPDX-License-Identifier: BSD-2-Clause
// A one-line progress bar on standard error, for terminals only.
#pragma once

namespace quarvel::cli {

// Redraws the bar for `fraction` (0..1) of the work, with `label` before it.
void DrawProgress(const char* label, double fraction);

// Removes the bar, leaving the cursor at the start of an empty line.
void ClearProgress();

}  // namespace quarvel::cli
