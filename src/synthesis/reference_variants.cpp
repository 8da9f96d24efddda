// The frame loop of the reference precision, one template over the rate and
// the output kind, compiled for the baseline instruction set and for AVX2
// with fused multiply-adds. Per block: the transform(s) of the lowest n
// subbands into the float ring(s), the window(s) into single-precision
// samples, then one store of the block's samples in the output format.
#include "synthesis/reference_variants.h"

#include "synthesis/floating_point_environment.h"
#include "synthesis/instruction_set.h"
#include "synthesis/reference_window.h"

namespace quarvel {

namespace {

enum class Output { Stereo, Mono, Left, Right, Single };

template <int n, Output o, bool avx2>
QUARVEL_KERNEL void ReferenceFrameLoop(const ReferenceSampleBuffer& samples, SynthesisState& state, uint8_t format,
                                       uint64_t& clipped) {
    constexpr bool stereo = o == Output::Stereo;
    constexpr int channels = stereo ? 2 : 1;
    constexpr ReadMode mode =
        o == Output::Mono ? ReadMode::Mix : (o == Output::Single ? ReadMode::Single : ReadMode::Channel);
    SavedFloatingPoint saved;
    EnterDefaultFloatingPoint(saved);

    const uint32_t blockBytes = channels * n * PcmSampleBytes(format);
    const int first = o == Output::Right ? 1 : 0;  // channel 1, through ring 0
    for (int b = 0; b < 36; ++b) {
        const float* values = &samples.block[b][first];
        alignas(32) float pcm[channels * n];
        ReferenceTransform<n>(values, mode, state.ringFloat[0], state.ringOffset);
        if constexpr (stereo)
            ReferenceTransform<n>(values + 1, ReadMode::Channel, state.ringFloat[1], state.ringOffset);
        ReferenceWindow<n, avx2, channels>(state.ringFloat[0], state.ringOffset, pcm);
        if constexpr (stereo) ReferenceWindow<n, avx2, channels>(state.ringFloat[1], state.ringOffset, pcm + 1);
        StoreFloatSamples<avx2>(format, pcm, channels * n, state.outputPosition, clipped);
        state.ringOffset = static_cast<uint16_t>((state.ringOffset + 64 * n - 4 * n) % (64 * n));
        state.outputPosition += blockBytes;
    }

    LeaveDefaultFloatingPoint(saved);
}

template <int n, Output o>
void PlainReference(const ReferenceSampleBuffer& samples, SynthesisState& state, uint8_t format, uint64_t& clipped) {
    ReferenceFrameLoop<n, o, false>(samples, state, format, clipped);
}

#if QUARVEL_HAS_AVX2_TARGET
template <int n, Output o>
[[gnu::target("avx2,fma")]] void Avx2Reference(const ReferenceSampleBuffer& samples, SynthesisState& state,
                                               uint8_t format, uint64_t& clipped) {
    ReferenceFrameLoop<n, o, true>(samples, state, format, clipped);
}
#endif

// The AVX2 build also needs fused multiply-adds, which AVX2 processors have
// in practice but not by definition.
bool ReferenceRunsAvx2() {
#if QUARVEL_HAS_AVX2_TARGET
    static const bool able = ProcessorHasAvx2() && __builtin_cpu_supports("fma");
    return able && synthesisUsesAvx2;
#else
    return false;
#endif
}

template <int n, Output o>
void DispatchReference(const ReferenceSampleBuffer& samples, SynthesisState& state, uint8_t format, uint64_t& clipped) {
#if QUARVEL_HAS_AVX2_TARGET
    if (ReferenceRunsAvx2()) return Avx2Reference<n, o>(samples, state, format, clipped);
#endif
    PlainReference<n, o>(samples, state, format, clipped);
}

enum class Build { Dispatch, Plain, Avx2 };

template <int e, Build build>
constexpr ReferenceVariant Entry() {
    constexpr int n = 32 >> (e / kReferenceOutputKinds);
    constexpr Output o = static_cast<Output>(e % kReferenceOutputKinds);
    if constexpr (build == Build::Dispatch) return &DispatchReference<n, o>;
#if QUARVEL_HAS_AVX2_TARGET
    if constexpr (build == Build::Avx2) return &Avx2Reference<n, o>;
#endif
    return &PlainReference<n, o>;
}

}  // namespace

#define QUARVEL_FIVE(build, b) \
    Entry<b + 0, build>(), Entry<b + 1, build>(), Entry<b + 2, build>(), Entry<b + 3, build>(), Entry<b + 4, build>()
#define QUARVEL_TABLE(build) \
    { QUARVEL_FIVE(build, 0), QUARVEL_FIVE(build, 5), QUARVEL_FIVE(build, 10) }

const ReferenceVariant ReferenceVariantTable[3 * kReferenceOutputKinds] = QUARVEL_TABLE(Build::Dispatch);
const ReferenceVariant PlainReferenceVariants[3 * kReferenceOutputKinds] = QUARVEL_TABLE(Build::Plain);
const ReferenceVariant Avx2ReferenceVariants[3 * kReferenceOutputKinds] = QUARVEL_TABLE(Build::Avx2);

#undef QUARVEL_TABLE
#undef QUARVEL_FIVE

}  // namespace quarvel
