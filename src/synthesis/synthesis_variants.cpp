// The frame loop shared by all 60 variants and the tables that name them.
// One template over the rate, the output kind and the precision: per block
// the transform(s) into the ring(s), then the window(s) into the PCM. The
// loop is compiled twice, for the baseline instruction set and for AVX2,
// from the same source; the kernels are inlined into each.
#include "synthesis/floating_point_environment.h"
#include "synthesis/instruction_set.h"
#include "synthesis/precise_window.h"
#include "synthesis/quick_synthesis.h"
#include "synthesis/synthesis.h"

namespace quarvel {

namespace {

enum class Output { Stereo, Mono, Left, Right, Single };
enum class Precision { Integer, Floating, Mixed, Quick };

template <int n, Precision p>
QUARVEL_KERNEL void TransformBlock(const int16_t* first, ReadMode mode, SynthesisState& state, int channel) {
    if constexpr (p == Precision::Floating) {
        PreciseTransform<FloatTransformArithmetic, n>(first, mode, state.ringFloat[channel], state.ringOffset);
    } else if constexpr (p == Precision::Quick) {
        QuickTransform<n>(first, mode, state.ring[channel], state.ringOffset);
    } else {
        PreciseTransform<IntegerTransformArithmetic, n>(first, mode, state.ring[channel], state.ringOffset);
    }
}

template <int n, Precision p, bool avx2>
QUARVEL_KERNEL void WindowBlock(const SynthesisState& state, int channel, uint8_t* output, int spacing) {
    if constexpr (p == Precision::Floating) {
        FloatWindow<n, avx2>(state.ringFloat[channel], state.ringOffset, output, spacing);
    } else if constexpr (p == Precision::Mixed) {
        MixedWindow<n, avx2>(state.ring[channel], state.ringOffset, output, spacing);
    } else if constexpr (p == Precision::Quick) {
        QuickWindow<n, avx2>(state.ring[channel], state.ringOffset, output, spacing);
    } else {
        IntegerWindow<n, avx2>(state.ring[channel], state.ringOffset, output, spacing);
    }
}

template <int n, Output o, Precision p, bool avx2>
QUARVEL_KERNEL void FrameLoop(const SubbandSampleBuffer& samples, SynthesisState& state) {
    constexpr bool stereo = o == Output::Stereo;
    constexpr ReadMode mode =
        o == Output::Mono ? ReadMode::Mix : (o == Output::Single ? ReadMode::Single : ReadMode::Channel);
    constexpr bool floating = p == Precision::Floating || p == Precision::Mixed;
    SavedFloatingPoint saved;
    if constexpr (floating) EnterDefaultFloatingPoint(saved);

    const int16_t* values = &samples.block[0][0];
    state.blocksLeft = 36;
    state.blockPosition = o == Output::Right ? 2 : 0;  // channel 1, through ring 0
    do {
        const int16_t* first = values + state.blockPosition / 2;
        TransformBlock<n, p>(first, mode, state, 0);
        if constexpr (stereo) TransformBlock<n, p>(first + 1, ReadMode::Channel, state, 1);
        state.blockPosition = static_cast<uint16_t>(state.blockPosition + 128);
        WindowBlock<n, p, avx2>(state, 0, state.outputPosition, stereo ? 4 : 2);
        if constexpr (stereo) WindowBlock<n, p, avx2>(state, 1, state.outputPosition + 2, 4);
        state.ringOffset = static_cast<uint16_t>((state.ringOffset + 64 * n - 4 * n) % (64 * n));
        state.outputPosition += stereo ? 4 * n : 2 * n;
    } while (--state.blocksLeft);

    if constexpr (floating) LeaveDefaultFloatingPoint(saved);
}

template <int n, Output o, Precision p>
void PlainFrame(const SubbandSampleBuffer& samples, SynthesisState& state) {
    FrameLoop<n, o, p, false>(samples, state);
}

#if QUARVEL_HAS_AVX2_TARGET
template <int n, Output o, Precision p>
[[gnu::target("avx2")]] void Avx2Frame(const SubbandSampleBuffer& samples, SynthesisState& state) {
    FrameLoop<n, o, p, true>(samples, state);
}
#endif

template <int n, Output o, Precision p>
void DispatchFrame(const SubbandSampleBuffer& samples, SynthesisState& state) {
#if QUARVEL_HAS_AVX2_TARGET
    if (synthesisUsesAvx2) return Avx2Frame<n, o, p>(samples, state);
#endif
    PlainFrame<n, o, p>(samples, state);
}

enum class Build { Dispatch, Plain, Avx2 };

// Entry e of a table; at full rate Quick runs the Integer routine.
template <int e, Build build>
constexpr SynthesisVariant Entry() {
    constexpr int rate = e < 48 ? e / 16 : (e - 48) / 4;
    constexpr int n = 32 >> rate;
    constexpr Output o = e < 48 ? static_cast<Output>((e / 4) % 4) : Output::Single;
    constexpr Precision given = static_cast<Precision>(e % 4);
    constexpr Precision p = n == 32 && given == Precision::Quick ? Precision::Integer : given;
    if constexpr (build == Build::Dispatch) return &DispatchFrame<n, o, p>;
#if QUARVEL_HAS_AVX2_TARGET
    if constexpr (build == Build::Avx2) return &Avx2Frame<n, o, p>;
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

const SynthesisVariant SynthesisVariantTable[60] = QUARVEL_TABLE(Build::Dispatch);
const SynthesisVariant PlainSynthesisVariants[60] = QUARVEL_TABLE(Build::Plain);
const SynthesisVariant Avx2SynthesisVariants[60] = QUARVEL_TABLE(Build::Avx2);

#undef QUARVEL_TABLE
#undef QUARVEL_TEN

}  // namespace quarvel
