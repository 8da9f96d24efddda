// SPDX-License-Identifier: BSD-2-Clause
// The compliance streams Layer I fl1-fl8, Layer II fl10-fl16 and the MPEG-2 (24 kHz) test32 with
// their reference PCM: the reference precision reaches full accuracy on
// each in 16-bit output (RMS difference below 2^-15/sqrt(12) of full scale,
// about 0.289 of a step, and at most 2 steps). Float output is measured by scripts/accuracy against another
// decoder's floats: the shipped PCM is itself rounded. The streams are in
// tests/data/conformance.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "decoding/stream_decoding.h"
#include "engine/engine_state.h"
#include "stream/frame_header.h"
#include "support/test_needs.h"

namespace quarvel {
namespace {

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The whole stream through the shared decode loop; PCM bytes.
std::vector<uint8_t> Decode(const std::vector<uint8_t>& stream, uint8_t format) {
    std::vector<uint8_t> out;
    uint32_t at = 0;
    const StreamWindow all{stream.data(), 0, static_cast<uint32_t>(stream.size()), false, true};
    if (!FindFirstFrame(all, 0, &at)) return out;
    FrameFields header;
    const int16_t length = ParseFrameHeader(stream.data() + at, 0xFFFF, header);
    BuildSynthesisTables();
    auto engine = std::make_unique<EngineState>();
    if (EngineConfigure(*engine, header, length, 0, kReferencePrecision, 0, format) != 1) return out;
    StreamSync sync = SyncStart(IdentityOf(stream.data() + at, header.bitrate_index == 0 ? length : 0));
    std::vector<uint8_t> pcm(EngineFrameOutputBytes(*engine) * 16);
    StreamWindow w{stream.data(), at, static_cast<uint32_t>(stream.size()) - at, false, true};
    for (;;) {
        const DecodeRun run = DecodeStream(sync, *engine, w, pcm.data(), static_cast<uint32_t>(pcm.size()));
        out.insert(out.end(), pcm.begin(), pcm.begin() + run.pcmBytes);
        w = WindowAdvanced(w, run.inputBytes);
        if (run.stop == kStopEnd || (run.pcmBytes == 0 && run.inputBytes == 0)) break;
    }
    return out;
}

TEST(Conformance, ReferencePrecisionReachesFullAccuracy) {
    const std::string folder = test::SourcePath("tests/data/conformance");
    for (const char* name : {"l1-fl1", "l1-fl2", "l1-fl3", "l1-fl4", "l1-fl5", "l1-fl6", "l1-fl7", "l1-fl8", "l2-fl10",
                             "l2-fl11", "l2-fl12", "l2-fl13", "l2-fl14", "l2-fl15", "l2-fl16", "l2-test32"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> stream = ReadAll(folder + "/" + name + ".bit");
        const std::vector<uint8_t> expected = ReadAll(folder + "/" + name + ".pcm");
        if (stream.empty() || expected.empty()) QUARVEL_MISSING_NEED() << "no " << name << " in " << folder;
        const std::vector<uint8_t> pcm = Decode(stream, kPcmS16);
        const size_t samples = pcm.size() / 2;
        // The reference files run longer than the streams decode.
        ASSERT_GT(samples, 0u);
        ASSERT_LE(samples * 2, expected.size());
        double sum = 0, worst = 0;
        for (size_t i = 0; i < samples; ++i) {
            const double d = static_cast<int16_t>(pcm[2 * i] | pcm[2 * i + 1] << 8) -
                             static_cast<int16_t>(expected[2 * i] | expected[2 * i + 1] << 8);
            sum += d * d;
            worst = std::max(worst, std::fabs(d));
        }
        const double rms = std::sqrt(sum / static_cast<double>(samples));
        RecordProperty(std::string(name) + "_rms", std::to_string(rms));
        RecordProperty(std::string(name) + "_max", std::to_string(worst));
        EXPECT_LT(rms, 1.0 / std::sqrt(12.0));  // 2^-15 of full scale is one step
        EXPECT_LE(worst, 2.0);
        // Well inside the class, as other full-accuracy decoders are (0.03-0.07).
        EXPECT_LT(rms, 0.1);
    }
}

}  // namespace
}  // namespace quarvel
