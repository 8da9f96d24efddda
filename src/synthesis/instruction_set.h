// SPDX-License-Identifier: BSD-2-Clause
// Which instruction set the synthesis runs: its baseline build, or its AVX2
// build on x86-64 processors that have AVX2 (the same source, the same PCM).
//
// The choice is made from the features the processor and the build have
// and a mask of those allowed: by a quarvel_decoder when it is created, by
// the library-wide decoder at each configuration. The engine keeps the
// variants of that choice until it is configured again, so the frame loops
// never ask. Three switches narrow the mask:
// the build option QUARVEL_SIMD=OFF compiles no AVX2 code at all
// (QUARVEL_NO_SIMD is then defined for every target), the environment
// variable QUARVEL_SIMD=0 (read once, at the first choice) starts the mask
// empty, and a host or a test sets it from code (quarvel_set_cpu_mask).
#pragma once

#if !defined(QUARVEL_NO_SIMD) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUARVEL_HAS_AVX2_TARGET 1
#else
#define QUARVEL_HAS_AVX2_TARGET 0
#endif

namespace quarvel {

// The feature bits, as quarvel/decoder.h numbers them (QUARVEL_CPU_*).
enum CpuFeature : unsigned {
    kCpuAvx2 = 1u << 0,  // AVX2 and FMA, which the AVX2 build's integer windows use too
};

// The instruction sets the synthesis has builds for, by the feature they need.
enum class InstructionSet { Baseline, Avx2 };

// True when the processor can run the AVX2 build (and the build has one).
bool ProcessorHasAvx2();

// True when the processor has AVX-512F too (detected once; never in a build
// without AVX2). Not a feature of the mask: the AVX2 build runs its AVX-512
// windows where present, which give the same bytes.
bool ProcessorHasAvx512();

// The features of the processor that this build can use (detected once).
unsigned CpuFeaturesPresent();

// The mask of features the synthesis may use: at first all of them, or none
// with QUARVEL_SIMD=0 in the environment. SetCpuFeatureMask returns the
// mask it replaces. Safe from any thread.
unsigned CpuFeatureMask();
unsigned SetCpuFeatureMask(unsigned mask);

// The instruction set an engine configured now runs: the best whose feature
// is present and allowed.
InstructionSet ChosenInstructionSet();

}  // namespace quarvel
