// SPDX-License-Identifier: BSD-2-Clause
// Library-wide state that belongs to the library frame.
#pragma once

#include <cstdint>

#include "quarvel/quarvel.h"

namespace quarvel {

inline constexpr int16_t kBytesPerSample = 2;
inline constexpr uint8_t kSilenceFill = 0;

// Set by a playback load and by PREPSYNCSOUND, cleared only by STOPPLAY.
extern uint8_t busyFlag;

// The header-information record filled by the GETMP2HEADINFO parse of the
// roads that need a stream's rates before decoder set-up.
extern FrameHeader headerInfo;

}  // namespace quarvel
