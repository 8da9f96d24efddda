// SPDX-License-Identifier: BSD-2-Clause
// The header record of the four bytes at a frame start, as the roads read it
// before set-up and GETMP2HEADINFO copies it out for hosts.
#pragma once

#include <cstdint>
#include <cstring>

#include "quarvel/quarvel.h"
#include "stream/frame_header.h"

namespace quarvel {

// The record of the header at `bytes` (four readable); all zero, and 0
// returned, when no frame starts there.
inline int16_t ReadHeaderInfo(FrameFields& header, const uint8_t* bytes) {
    std::memset(&header, 0, sizeof header);
    if (!IsFrameStart(bytes)) return 0;
    header.syncword = 4095;
    FillHeaderFields(header, bytes);
    return 1;
}

}  // namespace quarvel
