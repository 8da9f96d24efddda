// SPDX-License-Identifier: BSD-2-Clause
// The frame loops the variant tables name, by rate n, output and precision:
// PlainFrame built for the baseline instruction set and Avx2Frame for AVX2.
// Each is instantiated in the unit of its rate and instruction set
// (frames_<rate>.cpp, frames_<rate>_avx2.cpp) from frame_loop_template.h.
#pragma once

#include "synthesis/instruction_set.h"
#include "synthesis/synthesis.h"

namespace quarvel {

enum class FrameOutput { Stereo, Mono, Left, Right, Single };
enum class FramePrecision { Integer, Floating, Mixed, Quick };

template <int n, FrameOutput o, FramePrecision p>
void PlainFrame(const SubbandSampleBuffer& samples, SynthesisState& state);

#if QUARVEL_HAS_AVX2_TARGET
// Every declaration carries the target: one without it would name another
// function (a version for the baseline) to the compiler.
template <int n, FrameOutput o, FramePrecision p>
[[gnu::target("avx2")]] void Avx2Frame(const SubbandSampleBuffer& samples, SynthesisState& state);
// Avx2Frame with the integer window by AVX-512 (full and half rate, Integer
// and Quick; synthesis_variants.cpp names those that measured faster).
template <int n, FrameOutput o, FramePrecision p>
[[gnu::target("avx2")]] void Avx512Frame(const SubbandSampleBuffer& samples, SynthesisState& state);
#endif

}  // namespace quarvel
