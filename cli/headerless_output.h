// SPDX-License-Identifier: BSD-2-Clause
// Headerless PCM from a conversion that writes a WAV file.
#pragma once

#include <cstdint>
#include <functional>

namespace quarvel::cli {

// Runs `convert` on the writing end of a pipe whose reader drops the WAV
// header and passes the PCM on to `outFd`. Returns what `convert` returned;
// `writeFailed` tells whether writing to `outFd` failed (the rest of the
// stream is then read and dropped, so that the conversion still ends).
int16_t ConvertWithoutHeader(int outFd, const std::function<int16_t(int wavFd)>& convert, bool& writeFailed);

}  // namespace quarvel::cli
