// SPDX-License-Identifier: BSD-2-Clause
// The PCM format record every road fills for the decoder's output.
#pragma once

#include <cstdint>

#include "config/decode_settings.h"
#include "quarvel/quarvel.h"
#include "stream/frame_header.h"

namespace quarvel {

inline constexpr int16_t kBytesPerSample = 2;

// Channels the decoder writes: one for a single-channel stream, otherwise
// as the output setting says.
inline int16_t DecodedChannelCount(int16_t mode, int16_t nc) {
    return StreamChannelCount(mode) == 1 ? int16_t{1} : OutputChannelCount(nc);
}

// 16-bit PCM with `channels` channels at `rate` Hz.
inline PCMWAVEFORMAT MakePcmFormat(int16_t channels, uint32_t rate) {
    PCMWAVEFORMAT format;
    format.wFormatTag = 1;
    format.nChannels = static_cast<uint16_t>(channels);
    format.nSamplesPerSec = rate;
    format.nAvgBytesPerSec = rate * static_cast<uint32_t>(channels) * kBytesPerSample;
    format.nBlockAlign = static_cast<uint16_t>(channels * kBytesPerSample);
    format.wBitsPerSample = 16;
    return format;
}

}  // namespace quarvel
