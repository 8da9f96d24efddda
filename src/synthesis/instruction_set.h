// Whether the synthesis runs its AVX2 build (x86-64 processors that have it).
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUARVEL_HAS_AVX2_TARGET 1
#else
#define QUARVEL_HAS_AVX2_TARGET 0
#endif

namespace quarvel {

// Set by BuildSynthesisTables from the processor's features.
extern bool synthesisUsesAvx2;

// True when the processor can run the AVX2 build.
bool ProcessorHasAvx2();

}  // namespace quarvel
