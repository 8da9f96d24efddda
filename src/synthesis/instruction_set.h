// SPDX-License-Identifier: BSD-2-Clause
// Whether the synthesis runs its AVX2 build (x86-64 processors that have it).
//
// Two switches force the baseline build: the build option QUARVEL_SIMD=OFF
// compiles no AVX2 code at all (QUARVEL_NO_SIMD is then defined for every
// target), and the environment variable QUARVEL_SIMD=0, read once when
// BuildSynthesisTables first runs, keeps a build that has AVX2 from using it.
// Both builds give the same PCM; the switches are for timing and for
// checking a processor without AVX2 on one that has it.
#pragma once

#if !defined(QUARVEL_NO_SIMD) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUARVEL_HAS_AVX2_TARGET 1
#else
#define QUARVEL_HAS_AVX2_TARGET 0
#endif

namespace quarvel {

// Set by BuildSynthesisTables: the processor has AVX2, the build has the
// AVX2 frame loops and QUARVEL_SIMD is not 0 in the environment.
extern bool synthesisUsesAvx2;

// True when the processor can run the AVX2 build (and the build has one):
// AVX2 and FMA, which its integer windows use too.
bool ProcessorHasAvx2();

// False when the environment holds QUARVEL_SIMD=0.
bool SimdAllowedByEnvironment();

}  // namespace quarvel
