// SPDX-License-Identifier: BSD-2-Clause
// quarvel info --dls: the Dynamic Label texts of a DAB recording.
#pragma once

#include <string>

namespace quarvel::cli {

// Prints the labels of the stream at `path` (- for standard input), one
// line each with the time it appeared, or one JSON object with their list;
// damage in the PAD is named on standard error. False with `problem` when
// the input cannot be read or holds no Layer II stream.
bool ShowDynamicLabels(const std::string& path, bool json, bool several, std::string& problem);

}  // namespace quarvel::cli
