// SPDX-License-Identifier: BSD-2-Clause
// How many subband samples a stream's frames carry, on average: those of
// subbands with a non-zero bit allocation (36 per subband and channel, or 36
// for both channels of a subband above a joint-stereo bound). The work of
// unpacking and dequantising grows with it, so the floor per frame uses it.
// Read here on its own from the frame headers and allocations, apart from
// the decoder under test.
#pragma once

#include "peer_decoders.h"

namespace quarvel::bench {

struct CodedSamples {
    uint64_t frames = 0;  // frames walked: none for free format, which is not walked
    double perFrame = 0;  // the mean over them
};

CodedSamples CountCodedSamples(const StreamBytes& stream);

}  // namespace quarvel::bench
