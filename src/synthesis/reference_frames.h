// SPDX-License-Identifier: BSD-2-Clause
// The frame loops of the reference precision the tables name, by rate n
// and output: PlainReference for the baseline instruction set and
// Avx2Reference for AVX2 (the same samples; Avx512Reference, full rate
// only, the same with the window by AVX-512), instantiated from
// reference_frame_loop.h in reference_frames.cpp and reference_frames_avx2.cpp.
#pragma once

#include "synthesis/instruction_set.h"
#include "synthesis/reference_variants.h"

namespace quarvel {

enum class ReferenceOutput { Stereo, Mono, Left, Right, Single };

template <int n, ReferenceOutput o>
void PlainReference(const ReferenceSampleBuffer& samples, SynthesisState& state, PcmFormat format, uint64_t& clipped);

#if QUARVEL_HAS_AVX2_TARGET
template <int n, ReferenceOutput o>
[[gnu::target("avx2")]] void Avx2Reference(const ReferenceSampleBuffer& samples, SynthesisState& state,
                                           PcmFormat format, uint64_t& clipped);
template <int n, ReferenceOutput o>
[[gnu::target("avx2")]] void Avx512Reference(const ReferenceSampleBuffer& samples, SynthesisState& state,
                                             PcmFormat format, uint64_t& clipped);
#endif

}  // namespace quarvel
