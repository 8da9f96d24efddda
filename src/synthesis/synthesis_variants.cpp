// SPDX-License-Identifier: BSD-2-Clause
// The variant tables of each instruction set, assembled from the frame loops that the units of
// each rate and instruction set export (frame_variants.h). Only addresses
// are taken here, so the tables are constant and this unit compiles fast.
#include "synthesis/frame_variants.h"

namespace quarvel {

namespace {

enum class Build { Plain, Avx2, Avx512 };

// Entry e of a table; at full rate Quick runs the Integer routine.
template <int e, Build build>
constexpr SynthesisVariant Entry() {
    constexpr int rate = e < 48 ? e / 16 : (e - 48) / 4;
    constexpr int n = 32 >> rate;
    constexpr FrameOutput o = e < 48 ? static_cast<FrameOutput>((e / 4) % 4) : FrameOutput::Single;
    constexpr FramePrecision given = static_cast<FramePrecision>(e % 4);
    constexpr FramePrecision p = n == 32 && given == FramePrecision::Quick ? FramePrecision::Integer : given;
#if QUARVEL_HAS_AVX2_TARGET
    // The AVX-512 window where it measured faster: not at half rate for one
    // Integer channel, a tenth slower than AVX2 (its sums in two chains too).
    constexpr bool wide =
        (n == 32 && p == FramePrecision::Integer) ||
        (n == 16 && (p == FramePrecision::Quick || (p == FramePrecision::Integer && o == FrameOutput::Stereo)));
    if constexpr (build == Build::Avx512 && wide) return &Avx512Frame<n, o, p>;
    if constexpr (build != Build::Plain) return &Avx2Frame<n, o, p>;
#endif
    return &PlainFrame<n, o, p>;
}

}  // namespace

#define QUARVEL_TEN(build, b)                                                                                          \
    Entry<b + 0, build>(), Entry<b + 1, build>(), Entry<b + 2, build>(), Entry<b + 3, build>(), Entry<b + 4, build>(), \
        Entry<b + 5, build>(), Entry<b + 6, build>(), Entry<b + 7, build>(), Entry<b + 8, build>(),                    \
        Entry<b + 9, build>()
#define QUARVEL_TABLE(build)                                                                           \
    {                                                                                                  \
        QUARVEL_TEN(build, 0), QUARVEL_TEN(build, 10), QUARVEL_TEN(build, 20), QUARVEL_TEN(build, 30), \
            QUARVEL_TEN(build, 40), QUARVEL_TEN(build, 50)                                             \
    }

constinit const SynthesisVariant PlainSynthesisVariants[60] = QUARVEL_TABLE(Build::Plain);
constinit const SynthesisVariant Avx2SynthesisVariants[60] = QUARVEL_TABLE(Build::Avx2);
constinit const SynthesisVariant Avx512SynthesisVariants[60] = QUARVEL_TABLE(Build::Avx512);

#undef QUARVEL_TABLE
#undef QUARVEL_TEN

const SynthesisVariant* SynthesisVariantsFor(InstructionSet set) {
    switch (set) {
        case InstructionSet::Baseline:
            return PlainSynthesisVariants;
        case InstructionSet::Avx2:
            return ProcessorHasAvx512() ? Avx512SynthesisVariants : Avx2SynthesisVariants;
    }
    return PlainSynthesisVariants;
}

}  // namespace quarvel
