// SPDX-License-Identifier: BSD-2-Clause
// The frame loop shared by all 60 variants, compiled once per rate and
// instruction set (frames_<rate>.cpp and frames_<rate>_avx2.cpp): per block
// the transform(s) into the ring(s), then the window(s) into the PCM. The
// kernels are inlined into every instance; that is what keeps the loop fast,
// and what makes one unit holding every instance slow to compile.
#pragma once

#include <cstring>

#include "synthesis/avx2_float_mixed_frame.h"
#include "synthesis/avx2_lane_transforms.h"
#include "synthesis/avx2_one_channel_lanes.h"
#include "synthesis/avx2_stereo_window.h"
#include "synthesis/avx512_integer_window.h"
#include "synthesis/floating_point_environment.h"
#include "synthesis/frame_variants.h"
#include "synthesis/precise_window.h"
#include "synthesis/quick_synthesis.h"

namespace quarvel {

template <int n, FramePrecision p>
QUARVEL_KERNEL void TransformBlock(const int16_t* first, ReadMode mode, SynthesisState& state, int channel) {
    if constexpr (p == FramePrecision::Floating) {
        PreciseTransform<FloatTransformArithmetic, n>(first, mode, state.ringFloat[channel], state.ringOffset);
    } else if constexpr (p == FramePrecision::Quick) {
        QuickTransform<n>(first, mode, state.ring[channel], state.ringOffset);
    } else {
        PreciseTransform<IntegerTransformArithmetic, n>(first, mode, state.ring[channel], state.ringOffset);
    }
}

template <int n, FramePrecision p, bool avx2>
QUARVEL_KERNEL void WindowBlock(const SynthesisState& state, int channel, uint8_t* output, int spacing) {
    if constexpr (p == FramePrecision::Floating) {
        FloatWindow<n, avx2>(state.ringFloat[channel], state.ringOffset, output, spacing);
    } else if constexpr (p == FramePrecision::Mixed) {
        MixedWindow<n, avx2>(state.ring[channel], state.ringOffset, output, spacing);
    } else if constexpr (p == FramePrecision::Quick) {
        QuickWindow<n, avx2>(state.ring[channel], state.ringOffset, output, spacing);
    } else {
        IntegerWindow<n, avx2>(state.ring[channel], state.ringOffset, output, spacing);
    }
}

template <int n, FrameOutput o, FramePrecision p, bool avx2, bool avx512 = false>
QUARVEL_KERNEL void FrameLoop(const SubbandSampleBuffer& samples, SynthesisState& state) {
    constexpr bool stereo = o == FrameOutput::Stereo;
    constexpr ReadMode mode =
        o == FrameOutput::Mono ? ReadMode::Mix : (o == FrameOutput::Single ? ReadMode::Single : ReadMode::Channel);
    constexpr bool floating = p == FramePrecision::Floating || p == FramePrecision::Mixed;
    SavedFloatingPoint saved;
    if constexpr (floating) EnterDefaultFloatingPoint(saved);

    const int16_t* values = &samples.block[0][0];
#if QUARVEL_HAS_AVX2_TARGET
    // Floating and Mixed: eight transforms at a time, the windows in registers.
    if constexpr (avx2 && (p == FramePrecision::Floating || p == FramePrecision::Mixed)) {
        Avx2FloatMixedFrame<n, o, p>(values, state);
        LeaveDefaultFloatingPoint(saved);
        return;
    }
    // Two-channel integer rings: four blocks' transforms at a time, each
    // copied into the ring when its block's turn comes (the ring holds the
    // 16 newest blocks only, so it cannot take them earlier).
    constexpr bool laneIntegerTransform = p == FramePrecision::Integer;
    constexpr bool laneQuickTransform = p == FramePrecision::Quick && n < 32;
    if constexpr (avx2 && stereo && (laneIntegerTransform || laneQuickTransform)) {
        alignas(32) int32_t stage[2 * kLaneBlocks][n];
        state.blocksLeft = kBlocksPerFrame;
        state.blockPosition = 0;
        do {
            if constexpr (laneQuickTransform)
                LaneQuickTransforms<n>(values + state.blockPosition / 2, stage);
            else
                LanePreciseTransforms<n>(values + state.blockPosition / 2, stage);
            for (int b = 0; b < kLaneBlocks; ++b) {
                std::memcpy(state.ring[0] + state.ringOffset / 4, stage[2 * b], sizeof stage[0]);
                std::memcpy(state.ring[1] + state.ringOffset / 4, stage[2 * b + 1], sizeof stage[0]);
                state.blockPosition = static_cast<uint16_t>(state.blockPosition + 128);
                if constexpr (avx512)
                    Avx512StereoIntegerWindow<n, laneQuickTransform>(state, state.outputPosition);
                else
                    Avx2StereoIntegerWindow<n, laneQuickTransform>(state, state.outputPosition);
                state.ringOffset = static_cast<uint16_t>((state.ringOffset + 64 * n - 4 * n) % (64 * n));
                state.outputPosition += 4 * n;
                --state.blocksLeft;
            }
        } while (state.blocksLeft);
        return;
    }
    // One-channel integer rings: eight blocks' transforms at a time, the
    // last group of four.
    if constexpr (avx2 && !stereo && (p == FramePrecision::Integer || laneQuickTransform)) {
        constexpr int group = kOneChannelLaneBlocks, blocks = static_cast<int>(kBlocksPerFrame);
        alignas(32) int32_t stage[group][n];
        for (int b = 0; b < blocks; b += group) {
            const int count = blocks - b < group ? blocks - b : group;
            LaneOneChannelTransforms<n, laneQuickTransform, mode, o == FrameOutput::Right>(values + 64 * b, count,
                                                                                           stage);
            for (int k = 0; k < count; ++k) {
                std::memcpy(state.ring[0] + state.ringOffset / 4, stage[k], sizeof stage[0]);
                if constexpr (avx512)
                    Avx512OneChannelIntegerWindow<n, laneQuickTransform>(state, state.outputPosition);
                else
                    Avx2OneChannelIntegerWindow<n, laneQuickTransform>(state, state.outputPosition);
                state.ringOffset = static_cast<uint16_t>((state.ringOffset + 64 * n - 4 * n) % (64 * n));
                state.outputPosition += 2 * n;
            }
        }
        state.blocksLeft = 0;
        return;
    }
#endif
    state.blocksLeft = kBlocksPerFrame;
    state.blockPosition = o == FrameOutput::Right ? 2 : 0;  // channel 1, through ring 0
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

template <int n, FrameOutput o, FramePrecision p>
void PlainFrame(const SubbandSampleBuffer& samples, SynthesisState& state) {
    FrameLoop<n, o, p, false>(samples, state);
}

#if QUARVEL_HAS_AVX2_TARGET
template <int n, FrameOutput o, FramePrecision p>
[[gnu::target("avx2")]] void Avx2Frame(const SubbandSampleBuffer& samples, SynthesisState& state) {
    FrameLoop<n, o, p, true>(samples, state);
}

template <int n, FrameOutput o, FramePrecision p>
[[gnu::target("avx2")]] void Avx512Frame(const SubbandSampleBuffer& samples, SynthesisState& state) {
    static_assert(n >= 16 && (p == FramePrecision::Integer || (p == FramePrecision::Quick && n < 32)));
    FrameLoop<n, o, p, true, true>(samples, state);
}
#endif

}  // namespace quarvel

// The instances of one rate: QUARVEL_RATE_FRAMES(PlainFrame, 16, QUARVEL_WITH_QUICK)
// for every output and precision, QUARVEL_PRECISE_ONLY at full rate, where
// Quick runs the Integer routine and has no instance of its own.
#define QUARVEL_FRAME(Frame, n, o, p) \
    template void Frame<n, FrameOutput::o, FramePrecision::p>(const SubbandSampleBuffer&, SynthesisState&);
#define QUARVEL_FRAME_INTEGER(Frame, n, o) QUARVEL_FRAME(Frame, n, o, Integer)
#define QUARVEL_FRAME_QUICK(Frame, n, o) QUARVEL_FRAME(Frame, n, o, Quick)
#define QUARVEL_PRECISE_ONLY(Frame, n, o) \
    QUARVEL_FRAME(Frame, n, o, Integer) QUARVEL_FRAME(Frame, n, o, Floating) QUARVEL_FRAME(Frame, n, o, Mixed)
#define QUARVEL_WITH_QUICK(Frame, n, o) QUARVEL_PRECISE_ONLY(Frame, n, o) QUARVEL_FRAME(Frame, n, o, Quick)
#define QUARVEL_RATE_FRAMES(Frame, n, Precisions)                                                                  \
    Precisions(Frame, n, Stereo) Precisions(Frame, n, Mono) Precisions(Frame, n, Left) Precisions(Frame, n, Right) \
        Precisions(Frame, n, Single)
