// SPDX-License-Identifier: BSD-2-Clause
#include "playback_test_support.h"

namespace quarvel::test {
namespace {

using PlaybackVolume = PlaybackTest;

// A step outside 0 to 15 is clamped, then its hex digit fills all eight places of the 32-bit
// volume, so both 16-bit halves match: 7 gives 0x77777777, and 20 becomes 15 and gives 0xFFFFFFFF.
TEST_F(PlaybackVolume, StepsAreClampedAndSetOnBothChannels) {
    SimulatedAudioSetDevices({{"speaker", true, 0x12345678, false}});
    const struct {
        int16_t step;
        uint32_t volume;
    } cases[] = {{20, 0xFFFFFFFF}, {-5, 0}, {7, 0x77777777}, {15, 0xFFFFFFFF}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        EXPECT_EQ(SETVOLUME(c.step), 1);
        EXPECT_EQ(SimulatedAudioVolume(0), c.volume);
    }
    // -1 only selects the device; the saved volume comes back on reset.
    EXPECT_EQ(SETVOLUME(-1), 1);
    EXPECT_EQ(SimulatedAudioVolume(0), 0u);
    RESETVOLUME();
    // What returns is the level from before the first SETVOLUME, although several calls came in
    // between, so later calls must not overwrite the saved value.
    EXPECT_EQ(SimulatedAudioVolume(0), 0x12345678u);
    SETVOLUME(3);
    RESETVOLUME();
    RESETVOLUME();  // the second finds nothing active
    EXPECT_EQ(SimulatedAudioVolume(0), 0x12345678u);
}

TEST_F(PlaybackVolume, ResetWithoutSetDoesNothing) {
    SimulatedAudioSetDevices({{"speaker", true, 0x12345678, false}});
    RESETVOLUME();
    EXPECT_EQ(SimulatedAudioVolume(0), 0x12345678u);
}

TEST_F(PlaybackVolume, TheFirstDeviceWithVolumeControlIsChosen) {
    // Entry 0 is passed over despite its volume control because its last flag is set, and entry 1
    // has no control, which leaves index 2.
    SimulatedAudioSetDevices({{"broken", true, 0, true}, {"fixed", false, 0, false}, {"mixer", true, 0x8000, false}});
    uint16_t id = 99;
    EXPECT_EQ(GETDEVICEID(&id), 1);
    EXPECT_EQ(id, 2);
    std::string path = Write("in.mp2", SilentFrames(100));
    // Any device until a volume is set, then the volume device.
    ASSERT_EQ(Load(path), 0);
    EXPECT_EQ(SimulatedAudioOpens().back().device, -1);
    STOPPLAY();
    EXPECT_EQ(SETVOLUME(-1), 1);
    // The level stays 0x8000, so -1 is not clamped to 0 the way -5 is.
    EXPECT_EQ(SimulatedAudioVolume(2), 0x8000u);
    ASSERT_EQ(Load(path), 0);
    EXPECT_EQ(SimulatedAudioOpens().back().device, 2);
    STOPPLAY();
    // Besides restoring the level, this drops the chosen device, so the next load opens -1 again.
    RESETVOLUME();
    ASSERT_EQ(Load(path), 0);
    EXPECT_EQ(SimulatedAudioOpens().back().device, -1);
}

TEST_F(PlaybackVolume, WithoutAVolumeDeviceNothingChanges) {
    SimulatedAudioSetDevices({{"fixed", false, 0x1111, false}});
    uint16_t id = 99;
    EXPECT_EQ(GETDEVICEID(&id), 0);
    // The id is overwritten with 0 even on failure. As 0 is also a real index, callers must test
    // the return value.
    EXPECT_EQ(id, 0);
    EXPECT_EQ(SETVOLUME(5), 0);
    RESETVOLUME();
    EXPECT_EQ(SimulatedAudioVolume(0), 0x1111u);
    ASSERT_EQ(Load(Write("in.mp2", SilentFrames(100))), 0);
    EXPECT_EQ(SimulatedAudioOpens().back().device, -1);
}

TEST_F(PlaybackVolume, NoDeviceAtAllTakesTheNoDevicePaths) {
    SimulatedAudioSetDevices({});
    uint16_t id = 99;
    EXPECT_EQ(GETDEVICEID(&id), 0);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(SETVOLUME(5), 0);
    EXPECT_EQ(Load(Write("in.mp2", SilentFrames(100))), 5);
    EXPECT_EQ(STOPPLAY(), 0);
}

TEST_F(PlaybackVolume, TheDriverIsChosenBeforeTheFirstDeviceUse) {
    EXPECT_EQ(SETAUDIODRIVER("speakers"), 0);
    EXPECT_EQ(SETAUDIODRIVER(nullptr), 0);
    EXPECT_EQ(SETAUDIODRIVER("none"), 1);
    uint16_t id = 99;
    EXPECT_EQ(GETDEVICEID(&id), 0);
    // GETDEVICEID has used the driver by now, so even a valid name is refused, and the load's 5
    // shows "none" still in force.
    EXPECT_EQ(SETAUDIODRIVER("simulated"), 0);
    EXPECT_EQ(Load(Write("in.mp2", SilentFrames(100))), 5);
}

}  // namespace
}  // namespace quarvel::test
