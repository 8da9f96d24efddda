// SPDX-License-Identifier: BSD-2-Clause
// The header-information record of the four bytes at a frame start, as
// GETMP2HEADINFO fills it for hosts and the roads fill it for themselves.
#pragma once

#include <cstdint>
#include <cstring>

#include "quarvel/quarvel.h"
#include "stream/frame_header.h"

namespace quarvel {

// The record of the header at `bytes` (four readable); all zero, and 0
// returned, when no frame starts there.
inline int16_t ReadHeaderInfo(FrameHeader& header, const uint8_t* bytes) {
    std::memset(&header, 0, sizeof header);
    if (!IsFrameStart(bytes)) return 0;
    header.syncword = 4095;
    FillHeaderFields(header, bytes);
    return 1;
}

}  // namespace quarvel
