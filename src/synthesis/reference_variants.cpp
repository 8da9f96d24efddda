// SPDX-License-Identifier: BSD-2-Clause
// The reference variant tables, assembled from the frame loops of each
// build (reference_frames.h); only addresses are taken here.
#include "synthesis/reference_frames.h"

namespace quarvel {

namespace {

enum class Build { Plain, Avx2, Avx512 };

template <int e, Build build>
constexpr ReferenceVariant Entry() {
    constexpr int n = 32 >> (e / kReferenceOutputKinds);
    constexpr ReferenceOutput o = static_cast<ReferenceOutput>(e % kReferenceOutputKinds);
#if QUARVEL_HAS_AVX2_TARGET
    if constexpr (build == Build::Avx512 && n == 32) return &Avx512Reference<n, o>;
    if constexpr (build != Build::Plain) return &Avx2Reference<n, o>;
#endif
    return &PlainReference<n, o>;
}

}  // namespace

// The literal five must follow kReferenceOutputKinds: a larger count would leave null entries at
// the tables' ends.
#define QUARVEL_FIVE(build, b) \
    Entry<b + 0, build>(), Entry<b + 1, build>(), Entry<b + 2, build>(), Entry<b + 3, build>(), Entry<b + 4, build>()
#define QUARVEL_TABLE(build) \
    { QUARVEL_FIVE(build, 0), QUARVEL_FIVE(build, 5), QUARVEL_FIVE(build, 10) }

constinit const ReferenceVariant PlainReferenceVariants[3 * kReferenceOutputKinds] = QUARVEL_TABLE(Build::Plain);
constinit const ReferenceVariant Avx2ReferenceVariants[3 * kReferenceOutputKinds] = QUARVEL_TABLE(Build::Avx2);
constinit const ReferenceVariant Avx512ReferenceVariants[3 * kReferenceOutputKinds] = QUARVEL_TABLE(Build::Avx512);

#undef QUARVEL_TABLE
#undef QUARVEL_FIVE

// The AVX2 build's full-rate window by AVX-512 where the processor has it:
// the same bytes, so no switch of its own.
const ReferenceVariant* ReferenceVariantsFor(InstructionSet set) {
    switch (set) {
        case InstructionSet::Baseline:
            return PlainReferenceVariants;
        case InstructionSet::Avx2:
            return ProcessorHasAvx512() ? Avx512ReferenceVariants : Avx2ReferenceVariants;
    }
    return PlainReferenceVariants;
}

}  // namespace quarvel
