// SPDX-License-Identifier: BSD-2-Clause
// Every committed test stream through the conversion at the reduced rates
// with the Quick synthesis, for every output: the file's format and sizes,
// and PCM equal to the host's own frame-by-frame decode. Also a plausibility
// check of that output against an independent decoder, when one is there.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/stream_files.h"
#include "support/temp_dir.h"
#include "support/test_needs.h"

namespace quarvel {
namespace {

using test::Bytes;

struct StreamFacts {
    const char* name;
    uint32_t frames;
    uint16_t channels;
    uint32_t rate;
};

// From tests/data/README.md (counted by dump-headers.py, not by the decoder).
const StreamFacts kStreams[] = {
    {"mpeg1_32k_dual_128.mp2", 42, 2, 32000},          {"mpeg1_32k_mono_32.mp2", 56, 1, 32000},
    {"mpeg1_44k_stereo_128_padded.mp2", 96, 2, 44100}, {"mpeg1_44k_stereo_192_ffmpeg.mp2", 58, 2, 44100},
    {"mpeg1_48k_free_200.mp2", 63, 2, 48000},          {"mpeg1_48k_joint_160_crc.mp2", 73, 2, 48000},
    {"mpeg1_48k_mono_48_crc.mp2", 84, 1, 48000},       {"mpeg1_48k_stereo_384.mp2", 42, 2, 48000},
    {"mpeg2_16k_mono_32.mp2", 28, 1, 16000},           {"mpeg2_22k_stereo_64_padded.mp2", 39, 2, 22050},
    {"mpeg2_24k_joint_64.mp2", 42, 2, 24000},
};

constexpr int16_t kQuick = 3;

class CommittedStream : public testing::TestWithParam<StreamFacts> {};

TEST_P(CommittedStream, ConvertsAtHalfAndQuarterForEveryOutput) {
    const StreamFacts& facts = GetParam();
    Bytes stream = test::ReadTestStream(facts.name);
    for (int16_t nr : {1, 2}) {
        for (int16_t nc = 0; nc < 4; ++nc) {
            SCOPED_TRACE(testing::Message() << "nr " << nr << " nc " << nc);
            uint16_t channels = facts.channels == 1 || nc != 0 ? 1 : 2;
            uint32_t pcmBytes = (1152u >> nr) * channels * 2;
            test::Conversion c = test::ConvertBytes(stream, nr, kQuick, nc);
            ASSERT_EQ(c.result, 1);
            EXPECT_TRUE(c.messages.empty());
            ASSERT_EQ(c.wav.size(), 44 + facts.frames * pcmBytes);
            EXPECT_EQ(test::Le16(c.wav, 22), channels);
            EXPECT_EQ(test::Le32(c.wav, 24), facts.rate >> nr);
            EXPECT_EQ(test::Le32(c.wav, 40), facts.frames * pcmBytes);
            EXPECT_EQ(test::Le32(c.wav, 4), facts.frames * pcmBytes + 36);

            test::HostDecode host = test::DecodeFrameByFrame(stream, nr, kQuick, nc);
            EXPECT_EQ(host.frames, facts.frames);
            EXPECT_TRUE(host.pcm.size() == c.wav.size() - 44 &&
                        std::equal(host.pcm.begin(), host.pcm.end(), c.wav.begin() + 44))
                << "conversion and frame-by-frame decode differ";
        }
    }
}

std::string StreamName(const testing::TestParamInfo<StreamFacts>& info) {
    std::string name = info.param.name;
    return name.substr(0, name.find('.'));
}

INSTANTIATE_TEST_SUITE_P(Streams, CommittedStream, testing::ValuesIn(kStreams), StreamName);

// Runs a command line; true when it exited with status 0.
bool RunCommand(const std::string& command) {
    int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The SNR in dB that pcm_compare prints for the two files, or -1.
double CompareSnr(const std::string& reference, const std::string& candidate) {
    std::string command = test::ProgramCommand("pcm_compare") + " " + reference + " " + candidate;
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) return -1;
    char line[512] = {};
    double snr = -1;
    while (std::fgets(line, sizeof line, out) != nullptr) {
        const char* at = std::strstr(line, "snr_db=");
        if (at != nullptr) snr = std::atof(at + 7);
    }
    pclose(out);
    return snr;
}

// Quick keeps only 7 window taps: not equal to a full decoder's reduced-rate
// output, but the same music well above the noise.
TEST(QuickPlausibility, CloseToAnotherDecodersReducedRateOutput) {
    if (!RunCommand("command -v mpg123 >/dev/null 2>&1")) QUARVEL_MISSING_NEED() << "mpg123 is not installed";
    if (!test::ProgramBuilt("pcm_compare")) QUARVEL_MISSING_NEED() << "pcm_compare is not built";
    test::TempDir dir;
    // mpg123 writes no rate below 8000 Hz, so 24 kHz stops at half.
    const struct {
        const char* name;
        int16_t nr;
    } cases[] = {{"mpeg1_44k_stereo_128_padded.mp2", 1}, {"mpeg1_44k_stereo_128_padded.mp2", 2},
                 {"mpeg1_48k_joint_160_crc.mp2", 1},     {"mpeg1_48k_joint_160_crc.mp2", 2},
                 {"mpeg1_32k_mono_32.mp2", 1},           {"mpeg1_32k_mono_32.mp2", 2},
                 {"mpeg2_24k_joint_64.mp2", 1}};
    for (const auto& [name, nr] : cases) {
        SCOPED_TRACE(testing::Message() << name << " nr " << nr);
        std::string in = std::string(QUARVEL_SOURCE_DIR) + "/tests/data/" + name;
        std::string peer = dir.File("peer.wav"), ours = dir.File("ours.wav");
        ASSERT_TRUE(RunCommand("mpg123 -q " + std::string(nr == 1 ? "-2" : "-4") + " -w " + peer + " " + in));
        test::Conversion c = test::ConvertBytes(test::ReadTestStream(name), nr, kQuick, 0);
        ASSERT_EQ(c.result, 1);
        test::WriteFileBytes(ours, c.wav);
        // About 20 dB in practice; unrelated or misaligned audio gives a few dB.
        EXPECT_GT(CompareSnr(peer, ours), 15.0);
    }
}

}  // namespace
}  // namespace quarvel
