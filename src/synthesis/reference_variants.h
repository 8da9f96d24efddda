// SPDX-License-Identifier: BSD-2-Clause
// The synthesis of the reference precision: subband samples in single
// precision, unbounded, through an exact-coefficient transform and the full
// 16-row window, into PCM of any sample format.
#pragma once

#include <cstdint>

#include "stream/frame_geometry.h"
#include "synthesis/pcm_store.h"
#include "synthesis/synthesis.h"

namespace quarvel {

// One frame of subband samples laid out as SubbandSampleBuffer, in 16-bit
// units (32768 stands for 1.0) but neither rounded nor held to 16 bits.
struct ReferenceSampleBuffer {
    alignas(64) float block[kBlocksPerFrame][64];
};

// Synthesises the 36 blocks of one frame (12 with state.shortFrames) into state.outputPosition in
// `format` (PcmFormat), adding the samples held at the format's limit to
// `clipped`. Uses the float rings of `state`; SynthesisReset clears them.
using ReferenceVariant = void (*)(const ReferenceSampleBuffer& samples, SynthesisState& state, PcmFormat format,
                                  uint64_t& clipped);

// The output kinds of the reference variants: the four outputs of a
// two-channel stream (0 stereo, 1 mono, 2 left, 3 right), then 4 for a
// single-channel stream.
inline constexpr int kReferenceOutputKinds = 5;

// Entry kReferenceOutputKinds x rate + kind, in the baseline build and the
// AVX2 one, which give the same bytes; the chosen table as for the
// settings' variants.
extern const ReferenceVariant PlainReferenceVariants[3 * kReferenceOutputKinds];
extern const ReferenceVariant Avx2ReferenceVariants[3 * kReferenceOutputKinds];
// The AVX2 table with the full-rate window by AVX-512, which
// ReferenceVariantsFor gives for AVX2 where ProcessorHasAvx512 (AVX-512F,
// detected once; never in a build without AVX2): the same bytes.
extern const ReferenceVariant Avx512ReferenceVariants[3 * kReferenceOutputKinds];
const ReferenceVariant* ReferenceVariantsFor(InstructionSet set);
inline const ReferenceVariant* ChosenReferenceVariants() { return ReferenceVariantsFor(ChosenInstructionSet()); }

}  // namespace quarvel
