// SPDX-License-Identifier: BSD-2-Clause
// The RIFF/WAVE header of a conversion whose PCM size is known before its
// PCM is written (the pieces of a parallel decode land behind it).
#pragma once

#include <cstdint>

#include "quarvel/decoder.h"

namespace quarvel::cli {

// Writes at offset 0 of the regular file `fd` the header that a single
// conversion of the input open on `in`, decoding to `info`, ends with for
// `dataBytes` of PCM: it chose its shape from the library's estimate before
// decoding. *headerBytes receives where the PCM starts. False when a write
// fails.
bool WriteWaveHeaderFor(int fd, int in, const quarvel_stream_info& info, uint64_t dataBytes, uint64_t* headerBytes);

}  // namespace quarvel::cli
