// SPDX-License-Identifier: BSD-2-Clause
// The exit statuses that tell apart what went wrong, the same for a single
// conversion and the batch mode (the man page's EXIT STATUS): 1 an input
// that could not be converted, 2 a usage error (CLI11's), and these.
#pragma once

namespace quarvel::cli {

inline constexpr int kStrictRefusedExit = 3;  // damage refused under --strict
inline constexpr int kExitRunFailed = 4;      // the run's own failure: an output, a record or the report not written

}  // namespace quarvel::cli
