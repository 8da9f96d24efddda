// The playback road on the streams people have: a tag far larger than the
// bitstream block before the stream, and damage in the middle, which the
// fills pass over as the conversion does instead of playing silence on.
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
            ring.insert(ring.end(), playback.waveRing[i].buffer, playback.waveRing[i].buffer + BufferLength(i));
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
    EXPECT_EQ(playback.remainingBytes, s.size()) << "the duration counts the stream alone";
    EXPECT_EQ(playbackInfo.durationMs, s.size() * 1000 / 16000);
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

}  // namespace
}  // namespace quarvel
