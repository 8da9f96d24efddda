// SPDX-License-Identifier: BSD-2-Clause
// The frame loop of the reference precision, one template over the rate and
// the output kind, compiled for the baseline instruction set
// (reference_frames.cpp) and for AVX2 (reference_frames_avx2.cpp), which
// gives the same samples bit for bit: eight lanes, each value formed in the
// baseline's order, and no fused multiply-adds. Per block: the transform(s) of the lowest n
// subbands into the float ring(s), the window(s) into single-precision
// samples, then one store of the block's samples in the output format.
#pragma once

#include "synthesis/floating_point_environment.h"
#include "synthesis/reference_frames.h"
#include "synthesis/reference_window.h"

namespace quarvel {

template <int n, ReferenceOutput o, bool avx2>
QUARVEL_KERNEL void ReferenceFrameLoop(const ReferenceSampleBuffer& samples, SynthesisState& state, uint8_t format,
                                       uint64_t& clipped) {
    constexpr bool stereo = o == ReferenceOutput::Stereo;
    constexpr int channels = stereo ? 2 : 1;
    constexpr ReadMode mode = o == ReferenceOutput::Mono
                                  ? ReadMode::Mix
                                  : (o == ReferenceOutput::Single ? ReadMode::Single : ReadMode::Channel);
    SavedFloatingPoint saved;
    EnterDefaultFloatingPoint(saved);

    const uint32_t blockBytes = channels * n * PcmSampleBytes(format);
    const int first = o == ReferenceOutput::Right ? 1 : 0;  // channel 1, through ring 0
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

template <int n, ReferenceOutput o>
void PlainReference(const ReferenceSampleBuffer& samples, SynthesisState& state, uint8_t format, uint64_t& clipped) {
    ReferenceFrameLoop<n, o, false>(samples, state, format, clipped);
}

#if QUARVEL_HAS_AVX2_TARGET
template <int n, ReferenceOutput o>
[[gnu::target("avx2")]] void Avx2Reference(const ReferenceSampleBuffer& samples, SynthesisState& state, uint8_t format,
                                           uint64_t& clipped) {
    ReferenceFrameLoop<n, o, true>(samples, state, format, clipped);
}
#endif

}  // namespace quarvel

// The instances of every rate and output of one build.
#define QUARVEL_REFERENCE_FRAME(Frame, n, o) \
    template void Frame<n, ReferenceOutput::o>(const ReferenceSampleBuffer&, SynthesisState&, uint8_t, uint64_t&);
#define QUARVEL_REFERENCE_RATE(Frame, n)      \
    QUARVEL_REFERENCE_FRAME(Frame, n, Stereo) \
    QUARVEL_REFERENCE_FRAME(Frame, n, Mono)   \
    QUARVEL_REFERENCE_FRAME(Frame, n, Left)   \
    QUARVEL_REFERENCE_FRAME(Frame, n, Right) QUARVEL_REFERENCE_FRAME(Frame, n, Single)
#define QUARVEL_REFERENCE_FRAMES(Frame) \
    QUARVEL_REFERENCE_RATE(Frame, 32) QUARVEL_REFERENCE_RATE(Frame, 16) QUARVEL_REFERENCE_RATE(Frame, 8)
