// SPDX-License-Identifier: BSD-2-Clause
// The frame loop of the reference precision, one template over the rate and
// the output kind, compiled for the baseline instruction set
// (reference_frames.cpp) and for AVX2 (reference_frames_avx2.cpp), which
// gives the same samples bit for bit: eight lanes, each value formed in the
// baseline's order, and no fused multiply-adds. Per block: the transform(s)
// of the lowest n subbands into the float ring(s) (for AVX2 eight at a time,
// avx2_reference_lane_transform.h), the window(s) into single-precision
// samples, then one store of the block's samples in the output format.
#pragma once

#include "synthesis/avx2_reference_lane_transform.h"
#include "synthesis/avx2_reference_window.h"
#include "synthesis/avx512_reference_window.h"
#include "synthesis/floating_point_environment.h"
#include "synthesis/reference_frames.h"
#include "synthesis/reference_window.h"

namespace quarvel {

// The window(s) of the newest ring block into the block's samples, stored
// in the format; then the ring and the output move on a block.
template <int n, int channels, bool avx2>
QUARVEL_KERNEL void ReferenceWindowAndStore(SynthesisState& state, PcmFormat format, uint64_t& clipped) {
    alignas(32) float pcm[channels * n];
    const float* const rings[2] = {state.ringFloat[0], state.ringFloat[1]};
    ReferenceWindow<n, avx2, channels>(rings, state.ringOffset, pcm);
    StoreFloatSamples<avx2>(format, pcm, channels * n, state.outputPosition, clipped);
    state.ringOffset = static_cast<uint16_t>((state.ringOffset + 64 * n - 4 * n) % (64 * n));
    state.outputPosition += channels * n * PcmSampleBytes(format);
}

#if QUARVEL_HAS_AVX2_TARGET
// The same for AVX2 at full and half rate, the samples from the window's
// registers into the output; the window by AVX-512 where `avx512` (full rate).
template <int n, int channels, bool avx512>
[[gnu::target("avx2")]] inline void Avx2ReferenceWindowAndStore(SynthesisState& state, PcmFormat format,
                                                                uint64_t& clipped) {
    const WindowRows<float>& rows = PreciseWindows[RateOf<n>()].floating;
    __m256 sums[channels][n / 8];
    for (int c = 0; c < channels; ++c) {
        if constexpr (avx512)
            Avx512ReferenceBlockSums(rows, state.ringFloat[c], state.ringOffset, sums[c]);
        else
            Avx2ReferenceBlockSums<n>(rows, state.ringFloat[c], state.ringOffset, sums[c]);
    }
    Avx2ReferenceStore<n, channels>(format, sums, state.outputPosition, clipped);
    state.ringOffset = static_cast<uint16_t>((state.ringOffset + 64 * n - 4 * n) % (64 * n));
    state.outputPosition += channels * n * PcmSampleBytes(format);
}
#endif

template <int n, ReferenceOutput o, bool avx2, bool avx512 = false>
QUARVEL_KERNEL void ReferenceFrameLoop(const ReferenceSampleBuffer& samples, SynthesisState& state, PcmFormat format,
                                       uint64_t& clipped) {
    constexpr bool stereo = o == ReferenceOutput::Stereo;
    constexpr int channels = stereo ? 2 : 1;
    constexpr ReadMode mode = o == ReferenceOutput::Mono
                                  ? ReadMode::Mix
                                  : (o == ReferenceOutput::Single ? ReadMode::Single : ReadMode::Channel);
    SavedFloatingPoint saved;
    EnterDefaultFloatingPoint(saved);

    const int first = o == ReferenceOutput::Right ? 1 : 0;  // channel 1, through ring 0
    const int blocks = state.shortFrames ? static_cast<int>(kBlocksPerFrame / 3) : static_cast<int>(kBlocksPerFrame);
#if QUARVEL_HAS_AVX2_TARGET
    if constexpr (avx2) {
        // A group of blocks transformed at once, each copied into the ring
        // when its turn comes (the ring holds the 16 newest blocks only).
        // Eight one-channel blocks leave a group of four at the end.
        constexpr int group = kReferenceLaneBlocks<stereo>;
        alignas(32) float stage[8][n];
        for (int b = 0; b < blocks; b += group) {
            const int count = blocks - b < group ? blocks - b : group;
            LaneReferenceTransforms<n, stereo, mode>(&samples.block[b][0], first, count, stage);
            for (int k = 0; k < count; ++k) {
                for (int c = 0; c < channels; ++c)
                    Avx2CopyRingBlock<n>(stage[channels * k + c], state.ringFloat[c] + state.ringOffset / 4);
                // At a quarter of the rate, where a block is little work, the
                // shared kernels (both channels in one pass) measure faster.
                if constexpr (n == 8)
                    ReferenceWindowAndStore<n, channels, avx2>(state, format, clipped);
                else
                    Avx2ReferenceWindowAndStore<n, channels, avx512>(state, format, clipped);
            }
        }
        LeaveDefaultFloatingPoint(saved);
        return;
    }
#endif
    for (int b = 0; b < blocks; ++b) {
        const float* values = &samples.block[b][first];
        ReferenceTransform<n>(values, mode, state.ringFloat[0], state.ringOffset);
        if constexpr (stereo)
            ReferenceTransform<n>(values + 1, ReadMode::Channel, state.ringFloat[1], state.ringOffset);
        ReferenceWindowAndStore<n, channels, avx2>(state, format, clipped);
    }

    LeaveDefaultFloatingPoint(saved);
}

template <int n, ReferenceOutput o>
void PlainReference(const ReferenceSampleBuffer& samples, SynthesisState& state, PcmFormat format, uint64_t& clipped) {
    ReferenceFrameLoop<n, o, false>(samples, state, format, clipped);
}

#if QUARVEL_HAS_AVX2_TARGET
template <int n, ReferenceOutput o>
[[gnu::target("avx2")]] void Avx2Reference(const ReferenceSampleBuffer& samples, SynthesisState& state,
                                           PcmFormat format, uint64_t& clipped) {
    ReferenceFrameLoop<n, o, true>(samples, state, format, clipped);
}

template <int n, ReferenceOutput o>
[[gnu::target("avx2")]] void Avx512Reference(const ReferenceSampleBuffer& samples, SynthesisState& state,
                                             PcmFormat format, uint64_t& clipped) {
    static_assert(n == 32);
    ReferenceFrameLoop<n, o, true, true>(samples, state, format, clipped);
}
#endif

}  // namespace quarvel

// The instances of every rate and output of one build.
#define QUARVEL_REFERENCE_FRAME(Frame, n, o) \
    template void Frame<n, ReferenceOutput::o>(const ReferenceSampleBuffer&, SynthesisState&, PcmFormat, uint64_t&);
#define QUARVEL_REFERENCE_RATE(Frame, n)      \
    QUARVEL_REFERENCE_FRAME(Frame, n, Stereo) \
    QUARVEL_REFERENCE_FRAME(Frame, n, Mono)   \
    QUARVEL_REFERENCE_FRAME(Frame, n, Left)   \
    QUARVEL_REFERENCE_FRAME(Frame, n, Right) QUARVEL_REFERENCE_FRAME(Frame, n, Single)
#define QUARVEL_REFERENCE_FRAMES(Frame) \
    QUARVEL_REFERENCE_RATE(Frame, 32) QUARVEL_REFERENCE_RATE(Frame, 16) QUARVEL_REFERENCE_RATE(Frame, 8)
