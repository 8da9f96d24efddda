// SPDX-License-Identifier: BSD-2-Clause
// The playback road on the streams people have: a tag far larger than the
// bitstream block before the stream, and damage in the middle, which the
// fills pass over as the conversion does instead of playing silence on.
#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "playback_test_support.h"

namespace quarvel {
namespace {

using test::DataBytes;
using test::ReferencePcm;

class PlaybackRealWorld : public test::PlaybackTest {
  protected:
    // The PCM of the five buffers filled at load.
    std::vector<uint8_t> Ring() const {
        std::vector<uint8_t> ring;
        for (int i = 0; i < kWaveRingEntries; ++i)
            ring.insert(ring.end(), library.playback.waveRing[i].buffer,
                        library.playback.waveRing[i].buffer + BufferLength(i));
        return ring;
    }
};

TEST_F(PlaybackRealWorld, ATagLargerThanTheBlockIsPassedOver) {
    const std::vector<uint8_t> s = DataBytes("mpeg1_44k_stereo_128_padded.mp2");
    // An ID3v2.3 tag of 150000 bytes (a picture), and an ID3v1 tag at the end.
    std::vector<uint8_t> file = {'I', 'D', '3', 3, 0, 0, 0, 9, 19, 102};  // 150000 - 10 in 7-bit groups
    file.resize(150000, 0xFF);
    file.insert(file.end(), s.begin(), s.end());
    file.insert(file.end(), {'T', 'A', 'G'});
    file.resize(file.size() + 125, 0);
    const std::vector<uint8_t> expected = ReferencePcm(s, 0, 70, 2, 3, 0);  // before the load: it stops playback
    ASSERT_EQ(Load(Write("tagged.mp2", file)), 0);
    EXPECT_TRUE(Ring() == expected);
    EXPECT_EQ(library.playback.remainingBytes, s.size()) << "the duration counts the stream alone";
    EXPECT_EQ(library.playback.info.durationMs, s.size() * 1000 / 16000);
}

TEST_F(PlaybackRealWorld, TheFillsPassOverDamage) {
    const std::vector<uint8_t> s = DataBytes("mpeg1_44k_stereo_128_padded.mp2");
    const std::vector<size_t> offsets = test::FrameOffsets(s, 417);
    std::vector<uint8_t> damaged = s;
    damaged[offsets[20]] = 0;  // frame 20's sync byte
    const std::vector<uint8_t> clean = ReferencePcm(s, 0, 70, 2, 3, 0);
    ASSERT_EQ(Load(Write("damaged.mp2", damaged)), 0);
    const std::vector<uint8_t> ring = Ring();
    ASSERT_EQ(ring.size(), clean.size());
    const size_t frame = 1152;
    for (size_t i = 0; i < 20 * frame; ++i) ASSERT_EQ(ring[i], clean[i]) << "before the damage";
    for (size_t i = 20 * frame; i < 21 * frame; ++i) ASSERT_EQ(ring[i], 0) << "the lost frame is silence";
    // Frame 21 starts from the filterbank's memory of frame 19; from 22 on
    // the stream plays as the clean one.
    for (size_t i = 22 * frame; i < ring.size(); ++i) ASSERT_EQ(ring[i], clean[i]) << "after the damage";
    DecodeCounts counts{};
    DECODECOUNTS(&counts);
    EXPECT_EQ(counts.framesConcealed, 1u);
    EXPECT_EQ(counts.bytesSkipped, offsets[21] - offsets[20]);
}

// Played through the device with the host's refills, at the player's
// settings, each stream sounds as its conversion does (which passes over
// the damage, follows the changes and leaves the tags out), with no stretch
// of silence the conversion does not have.
TEST_F(PlaybackRealWorld, DamagedChangingAndTaggedStreamsPlayAsTheyConvert) {
    const char* const fixtures[] = {
        "damaged_flip.mp2",          "damaged_junk.mp2",   "damaged_zeros.mp2", "damaged_cut.mp2",
        "damaged_midframe.mp2",      "splice_128_192.mp2", "vbr_twolame.mp2",   "mode_stereo_then_mono.mp2",
        "mode_mono_then_stereo.mp2", "id3v2_picture.mp2",  "id3v1_end.mp2",     "apev2_id3v1_end.mp2"};
    for (const char* name : fixtures) {
        SCOPED_TRACE(name);
        const std::string path = test::DataFile((std::string("realworld/") + name).c_str());
        const std::string wav = dir.File("converted.wav");
        int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        int out = open(wav.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_EQ(DECODEFILETOFILE(in, out, 0, 0, 0), 1);
        close(in);
        close(out);
        std::vector<unsigned char> converted = test::ReadFileBytes(wav);
        converted.erase(converted.begin(), converted.begin() + 44);

        SimulatedAudioReset();
        Settings(0, 0, 0);
        ASSERT_EQ(Load(path), 0);
        ASSERT_EQ(PLAYSYNCSOUND(), 0);
        while (SOUNDPOSITION() - *startTime < *info + 500) {
            SimulatedAudioAdvance(20);
            ASSERT_EQ(DOSOUNDSTUFF(), 0);
        }
        STOPPLAY();
        const std::vector<uint8_t> played = SimulatedAudioPlayed();
        ASSERT_GE(played.size(), converted.size());
        EXPECT_TRUE(std::equal(converted.begin(), converted.end(), played.begin()));
    }
}

}  // namespace
}  // namespace quarvel
