// SPDX-License-Identifier: BSD-2-Clause
// Accuracy of the precise synthesis against the double-precision reference:
// at full rate the standard's synthesis; at half and quarter rate every
// second or fourth sample of it, for subbands the reduced rate keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_state.h"
#include "stream/frame_header.h"
#include "support/reference_synthesis.h"
#include "support/test_needs.h"
#include "synthesis/synthesis.h"

namespace quarvel {
namespace {

struct Error {
    double rms = 0, max = 0, signalRms = 0;
};

// Synthesises frames with an entry and with the reference, and compares
// channel `channel` (or the mix for mono output) at the entry's rate.
Error Compare(int entry, const std::vector<SubbandSampleBuffer>& frames, int streamChannels) {
    const int rate = entry >= 48 ? (entry - 48) / 4 : entry / 16;
    const int output = entry >= 48 ? 2 : (entry / 4) % 4;  // single-channel: like Left
    const int outputs = output == 0 ? 2 : 1;
    const size_t perFrame = static_cast<size_t>(1152 >> rate) * outputs;
    std::vector<int16_t> pcm(perFrame * frames.size());
    SynthesisState state;
    std::memset(&state, 0, sizeof(state));
    SynthesisReset(state);
    test::ReferenceSynthesis reference;
    test::ReferenceReset(reference);
    std::vector<double> expected[2];
    for (size_t f = 0; f < frames.size(); ++f) {
        state.outputPosition = reinterpret_cast<uint8_t*>(pcm.data() + f * perFrame);
        ChosenSynthesisVariants()[entry](frames[f], state);
        test::ReferenceSynthesizeFrame(reference, frames[f], streamChannels, expected);
    }
    Error error;
    double sum = 0, signal = 0;
    size_t count = 0;
    const size_t step = size_t{1} << rate;
    for (int out = 0; out < outputs; ++out) {
        for (size_t i = 0; i * step < expected[0].size(); ++i) {
            double want;
            if (output == 1) {
                want = (expected[0][i * step] + expected[1][i * step]) / 2;
            } else {
                const int channel = output == 3 ? 1 : (output == 0 ? out : 0);
                want = expected[channel][i * step];
            }
            want = std::clamp(want, -32768.0, 32767.0);
            const double d = pcm[i * outputs + out] - want;
            sum += d * d;
            signal += want * want;
            error.max = std::max(error.max, std::fabs(d));
            ++count;
        }
    }
    error.rms = std::sqrt(sum / count);
    error.signalRms = std::sqrt(signal / count);
    return error;
}

std::vector<SubbandSampleBuffer> Frames(int count, int channels, uint32_t seed, int shift, int keep = 32) {
    std::vector<SubbandSampleBuffer> frames(count);
    for (auto& frame : frames) {
        test::FillPseudoRandomFrame(frame, seed, channels, shift);
        for (auto& block : frame.block)
            for (int i = keep * channels; i < 64; ++i) block[i] = 0;
    }
    return frames;
}

class SynthesisAccuracy : public ::testing::Test {
  protected:
    void SetUp() override { BuildSynthesisTables(); }
};

// Rounding to 16 bits alone costs 0.29 LSB RMS; the synthesis adds almost nothing.
TEST_F(SynthesisAccuracy, PreciseVariantsFollowTheReference) {
    for (int rate = 0; rate < 3; ++rate) {
        const int keep = 32 >> rate;
        // Loud (low subbands up to +-8192, some clipping) and quiet material.
        for (int shift : {2, 5, 9}) {
            const auto two = Frames(12, 2, 100 + shift, shift, keep), one = Frames(12, 1, 200 + shift, shift, keep);
            for (int precision = 0; precision < 3; ++precision) {
                for (int output = 0; output < 4; ++output) {
                    const int entry = 16 * rate + 4 * output + precision;
                    Error e = Compare(entry, two, 2);
                    EXPECT_LE(e.rms, 0.35) << "entry " << entry << " shift " << shift;
                    EXPECT_LE(e.max, 2.0) << "entry " << entry << " shift " << shift;
                }
                Error e = Compare(48 + 4 * rate + precision, one, 1);
                EXPECT_LE(e.rms, 0.35) << "single, rate " << rate << " precision " << precision;
                EXPECT_LE(e.max, 2.0) << "single, rate " << rate << " precision " << precision;
            }
        }
    }
}

// Quick keeps the level of the precise synthesis; its 7 rounded taps cost a
// few percent of the signal.
TEST_F(SynthesisAccuracy, QuickKeepsTheLevel) {
    for (int rate = 1; rate < 3; ++rate) {
        const auto two = Frames(12, 2, 300, 4, 32 >> rate);
        for (int output = 0; output < 4; ++output) {
            Error e = Compare(16 * rate + 4 * output + 3, two, 2);
            EXPECT_LE(e.rms, 0.05 * e.signalRms) << "rate " << rate << " output " << output;
        }
    }
}

// Real frames: the engine's subband samples of coded streams, synthesised by
// every full-rate variant and by the reference.
TEST_F(SynthesisAccuracy, RealFramesFollowTheReference) {
    struct Stream {
        const char* name;
        int channels;
    };
    for (const Stream& stream : {Stream{"mpeg1_48k_stereo_384.mp2", 2}, Stream{"mpeg1_48k_mono_48_crc.mp2", 1}}) {
        std::ifstream in(std::string(QUARVEL_SOURCE_DIR) + "/tests/data/" + stream.name, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (bytes.empty()) QUARVEL_MISSING_NEED() << "test stream " << stream.name << " missing";
        FrameFields header;
        const int16_t frameLength = ParseFrameHeader(bytes.data(), 4, header);
        ASSERT_GT(frameLength, 0) << stream.name;
        for (int precision = 0; precision < 3; ++precision) {
            auto engine = std::make_unique<EngineState>();
            ASSERT_EQ(EngineConfigure(*engine, header, frameLength, 0, static_cast<uint8_t>(precision), 0), 1);
            std::vector<int16_t> pcm(2304);
            test::ReferenceSynthesis reference;
            test::ReferenceReset(reference);
            double sum = 0, max = 0, signal = 0;
            size_t count = 0;
            for (uint32_t offset = 0; offset + 4 <= bytes.size();) {
                const uint32_t result = EngineDecodeFrame(
                    *engine, FrameInput{bytes.data(), static_cast<uint32_t>(bytes.size()), offset, false},
                    reinterpret_cast<uint8_t*>(pcm.data()));
                ASSERT_NE(result & 0xFFFF, 0u) << stream.name << " at " << offset;
                offset += result & 0xFFFF;
                std::vector<double> expected[2];
                test::ReferenceSynthesizeFrame(reference, engine->samples, stream.channels, expected);
                for (size_t i = 0; i < 1152 * static_cast<size_t>(stream.channels); ++i) {
                    const double want =
                        std::clamp(expected[i % stream.channels][i / stream.channels], -32768.0, 32767.0);
                    const double d = pcm[i] - want;
                    sum += d * d;
                    signal += want * want;
                    max = std::max(max, std::fabs(d));
                    ++count;
                }
            }
            EXPECT_GT(std::sqrt(signal / count), 1000.0) << stream.name;  // the streams are loud
            EXPECT_LE(std::sqrt(sum / count), 0.35) << stream.name << " precision " << precision;
            EXPECT_LE(max, 2.0) << stream.name << " precision " << precision;
        }
    }
}

}  // namespace
}  // namespace quarvel
