// SPDX-License-Identifier: BSD-2-Clause
// The reference precision on the playback road: what the device receives is
// the handle decoder's PCM at that precision, frame for frame, also after a
// re-configuration; the settings keep their own precision throughout.
#include "api/library_context.h"
#include "engine/engine_state.h"
#include "playback_test_support.h"
#include "quarvel/playback.h"
#include "support/handle_decode.h"

namespace quarvel::test {
namespace {

class PlaybackPrecision : public PlaybackTest {
  protected:
    void TearDown() override {
        quarvel_playback_set_precision(-1);
        PlaybackTest::TearDown();
    }

    // Loads `path`, plays it past its end with a refill every 20 ms and
    // returns what the device played.
    std::vector<uint8_t> PlayThrough(const std::string& path, uint32_t ms) {
        EXPECT_EQ(Load(path), 0);
        EXPECT_EQ(PLAYSYNCSOUND(), 0);
        for (uint32_t t = 0; t < ms; t += 20) {
            SimulatedAudioAdvance(20);
            EXPECT_EQ(DOSOUNDSTUFF(), 0);
        }
        std::vector<uint8_t> played = SimulatedAudioPlayed();
        STOPPLAY();
        return played;
    }
};

bool Starts(const std::vector<uint8_t>& played, const Bytes& pcm) {
    return played.size() >= pcm.size() && std::equal(pcm.begin(), pcm.end(), played.begin());
}

// A loud master saturates the Integer synthesis, so the two precisions
// differ where it matters; each plays exactly its own decode.
TEST_F(PlaybackPrecision, TheReferencePrecisionPlaysTheHandleDecodersPcm) {
    const Bytes stream = ReadRealWorld("loud_square_twolame.mp2");
    const std::string path = Write("loud.mp2", stream);
    const Bytes reference = DecodeWithHandle(stream, Options(0, QUARVEL_PRECISION_REFERENCE, 0)).pcm;
    const Bytes integer = DecodeWithHandle(stream, Options(0, 0, 0)).pcm;
    ASSERT_FALSE(reference.empty());
    ASSERT_NE(reference, integer);
    const uint32_t ms = static_cast<uint32_t>(reference.size() * 1000 / 176400) + 1000;

    Settings(0, 0, 0);
    EXPECT_EQ(quarvel_playback_set_precision(QUARVEL_PRECISION_REFERENCE), 1);
    EXPECT_TRUE(Starts(PlayThrough(path, ms), reference));
    // The settings' precision is untouched, and a re-configuration keeps the extension.
    EXPECT_EQ(library.settings.current.nt, 0);
    ASSERT_EQ(Load(path), 0);
    EXPECT_NE(MODIFYDECODE(1, 0, 0), 0);
    EXPECT_EQ(library.decoder.engine.precision, Precision::Reference);
    EXPECT_EQ(library.settings.current.nt, 0);
    EXPECT_EQ(MODIFYDECODE(1, 9, 0), 0);  // nt is checked as ever
    STOPPLAY();

    // Only the reference precision and the way back are taken.
    for (int32_t refused : {0, 3, 5, -2}) EXPECT_EQ(quarvel_playback_set_precision(refused), 0) << refused;
    EXPECT_EQ(quarvel_playback_set_precision(-1), 1);
    SimulatedAudioReset();
    SimulatedAudioSetClock(5000);
    Settings(0, 0, 0);  // MODIFYDECODE stored Half
    EXPECT_TRUE(Starts(PlayThrough(path, ms), integer));
}

}  // namespace
}  // namespace quarvel::test
