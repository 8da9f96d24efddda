// SPDX-License-Identifier: BSD-2-Clause
// The Quick weights and the per-rate window rows the synthesis reads, both
// arranged from the window tables once they exist.
#pragma once

namespace quarvel {

// Fills QuickWindowWeights and PreciseWindows from SynthesisWindow, WindowInt,
// WindowFloat and WindowMixed.
void ArrangeWindows();

}  // namespace quarvel
