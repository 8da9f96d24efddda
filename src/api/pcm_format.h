// The PCM format record every road fills for the decoder's output.
#pragma once

#include <cstdint>

#include "api/library_state.h"
#include "quarvel/quarvel.h"

namespace quarvel {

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
