// SPDX-License-Identifier: BSD-2-Clause
// The synthesis kernels that the AVX2 frame loops are built from, each as a
// pair of routines with one signature: the baseline build and the AVX2 one
// of the same source. The row sums have hand-written AVX2 code; the windows
// and transforms are the kernels the AVX2 frame loop inlines and the
// compiler vectorises for it. For synthesis_kernel_check, which checks
// them bit for bit and times them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "synthesis/synthesis.h"

namespace quarvel::test {

// What a kernel reads: subband samples (the transforms) or ring 0 from the
// ring offset on (the window and its row sums).
struct KernelInput {
    SubbandSampleBuffer samples;
    SynthesisState state;
};

// Writes the kernel's result (sums, ring values or PCM) as bytes to output.
using KernelRoutine = void (*)(const KernelInput& input, uint8_t* output);

enum class RingValues { Integer, Float };

struct SynthesisKernel {
    const char* name;
    int n;            // the rate: n samples per block
    RingValues ring;  // what the ring holds for this kernel
    int ringBits;     // ring values lie within +-2^ringBits (floats: that / 128)
    size_t outputBytes;
    KernelRoutine plain;
    KernelRoutine avx2;  // nullptr when the build has no AVX2
};

inline constexpr size_t kKernelOutputBytes = 1024;  // the largest outputBytes

std::span<const SynthesisKernel> SynthesisKernels();

// Full-scale pseudo-random subband samples (two channels), ring 0 and 1
// filled with pseudo-random values for `kernel`, a random ring offset; seed
// advances. BuildSynthesisTables must have run before a kernel does.
void FillKernelInput(KernelInput& input, const SynthesisKernel& kernel, uint32_t& seed);

}  // namespace quarvel::test
