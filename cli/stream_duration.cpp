// SPDX-License-Identifier: BSD-2-Clause
#include "stream_duration.h"

#include "quarvel/decoder.h"

namespace quarvel::cli {

bool StreamDurationMs(const std::string& path, uint32_t* durationMs) {
    *durationMs = 0;
    return quarvel_estimate_duration_file(path.c_str(), durationMs) == QUARVEL_OK && *durationMs != 0;
}

}  // namespace quarvel::cli
