// SPDX-License-Identifier: BSD-2-Clause
// A double-precision transcription of the standard's subband synthesis
// (matrixing into the 1024-value V register, window D), for comparisons.
#pragma once

#include <cstdint>
#include <vector>

#include "synthesis/reference_variants.h"
#include "synthesis/synthesis.h"

namespace quarvel::test {

struct ReferenceSynthesis {
    double v[2][1024];  // the V shift register per stream channel
};

// Clears both registers (the state after SynthesisReset).
void ReferenceReset(ReferenceSynthesis& reference);

// Synthesises the 36 blocks of one frame at full rate. A two-channel stream
// (channels 2) reads value 2 k + c for subband k of channel c, a one-channel
// stream value k. Appends 1152 unrounded samples per channel to pcm[c], in
// 16-bit sample units (a subband sample of 32768 stands for 1.0).
// BuildSynthesisTables must have run (the window is the library's).
void ReferenceSynthesizeFrame(ReferenceSynthesis& reference, const SubbandSampleBuffer& samples, int channels,
                              std::vector<double>* pcm);
// The same from the reference precision's unrounded subband samples.
void ReferenceSynthesizeFrame(ReferenceSynthesis& reference, const ReferenceSampleBuffer& samples, int channels,
                              std::vector<double>* pcm);

// Fills one frame with pseudo-random subband samples: value i of every block
// is a 16-bit random number shifted right by shift + subband / 8, so that
// the level falls towards the high subbands as in coded music. channels 1
// leaves values 32..63 at zero. seed advances (x = 1103515245 x + 12345).
void FillPseudoRandomFrame(SubbandSampleBuffer& samples, uint32_t& seed, int channels, int shift);

}  // namespace quarvel::test
