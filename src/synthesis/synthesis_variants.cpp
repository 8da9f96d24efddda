// The frame loop shared by all 60 variants and the table that names them.
// One template over the rate, the output kind and the precision: per block
// the transform(s) into the ring(s), then the window(s) into the PCM.
#include "synthesis/floating_point_environment.h"
#include "synthesis/precise_synthesis.h"
#include "synthesis/quick_synthesis.h"
#include "synthesis/synthesis.h"

namespace quarvel {

namespace {

enum class Output { Stereo, Mono, Left, Right, Single };
enum class Precision { Integer, Floating, Mixed, Quick };

template <int n, Precision p>
inline void TransformBlock(const int16_t* first, ReadMode mode, SynthesisState& state, int channel) {
    if constexpr (p == Precision::Floating) {
        FloatTransform<n>(first, mode, state.ringFloat[channel], state.ringOffset);
    } else if constexpr (p == Precision::Quick && n == 16) {
        Transform16(first, mode, state.ring[channel], state.ringOffset);
    } else if constexpr (p == Precision::Quick && n == 8) {
        Transform8(first, mode, state.ring[channel], state.ringOffset);
    } else {
        IntegerTransform<n>(first, mode, state.ring[channel], state.ringOffset);
    }
}

template <int n, Precision p>
inline void WindowBlock(const SynthesisState& state, int channel, uint8_t* output, int spacing) {
    if constexpr (p == Precision::Floating) {
        FloatWindow<n>(state.ringFloat[channel], state.ringOffset, output, spacing);
    } else if constexpr (p == Precision::Mixed) {
        MixedWindow<n>(state.ring[channel], state.ringOffset, output, spacing);
    } else if constexpr (p == Precision::Quick && n == 16) {
        QuickWindow16(state.ring[channel], state.ringOffset, output, spacing);
    } else if constexpr (p == Precision::Quick && n == 8) {
        QuickWindow8(state.ring[channel], state.ringOffset, output, spacing);
    } else {
        IntegerWindow<n>(state.ring[channel], state.ringOffset, output, spacing);
    }
}

template <int n, Output o, Precision p>
void SynthesiseFrame(const SubbandSampleBuffer& samples, SynthesisState& state) {
    constexpr bool stereo = o == Output::Stereo;
    constexpr ReadMode mode =
        o == Output::Mono ? ReadMode::Mix : (o == Output::Single ? ReadMode::Single : ReadMode::Channel);
    constexpr bool floating = p == Precision::Floating || p == Precision::Mixed;
    SavedFloatingPoint saved;
    if constexpr (floating) EnterDefaultFloatingPoint(saved);

    const int16_t* values = &samples.block[0][0];
    state.blocksLeft = 36;
    state.blockPosition = o == Output::Right ? 2 : 0;  // channel 1 read through ring 0
    do {
        const int16_t* first = values + state.blockPosition / 2;
        TransformBlock<n, p>(first, mode, state, 0);
        if constexpr (stereo) TransformBlock<n, p>(first + 1, ReadMode::Channel, state, 1);
        state.blockPosition = static_cast<uint16_t>(state.blockPosition + 128);
        WindowBlock<n, p>(state, 0, state.outputPosition, stereo ? 4 : 2);
        if constexpr (stereo) WindowBlock<n, p>(state, 1, state.outputPosition + 2, 4);
        state.ringOffset = static_cast<uint16_t>((state.ringOffset + 64 * n - 4 * n) % (64 * n));
        state.outputPosition += stereo ? 4 * n : 2 * n;
    } while (--state.blocksLeft);

    if constexpr (floating) LeaveDefaultFloatingPoint(saved);
}

// At full rate Quick runs the Integer routine.
template <int n, Output o, Precision p>
constexpr SynthesisVariant Variant() {
    if constexpr (n == 32 && p == Precision::Quick) {
        return &SynthesiseFrame<n, o, Precision::Integer>;
    } else {
        return &SynthesiseFrame<n, o, p>;
    }
}

}  // namespace

#define QUARVEL_PRECISIONS(n, o)                                                               \
    Variant<n, Output::o, Precision::Integer>(), Variant<n, Output::o, Precision::Floating>(), \
        Variant<n, Output::o, Precision::Mixed>(), Variant<n, Output::o, Precision::Quick>()
#define QUARVEL_OUTPUTS(n)                                                                   \
    QUARVEL_PRECISIONS(n, Stereo), QUARVEL_PRECISIONS(n, Mono), QUARVEL_PRECISIONS(n, Left), \
        QUARVEL_PRECISIONS(n, Right)

const SynthesisVariant SynthesisVariantTable[60] = {
    QUARVEL_OUTPUTS(32),
    QUARVEL_OUTPUTS(16),
    QUARVEL_OUTPUTS(8),
    QUARVEL_PRECISIONS(32, Single),
    QUARVEL_PRECISIONS(16, Single),
    QUARVEL_PRECISIONS(8, Single),
};

#undef QUARVEL_OUTPUTS
#undef QUARVEL_PRECISIONS

}  // namespace quarvel
