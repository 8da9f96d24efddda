// SPDX-License-Identifier: BSD-2-Clause
// Loads that take their settings from the settings file: no test here calls
// SETDECODE, which would make every later load ignore the file.
#include "playback_test_support.h"

namespace quarvel::test {
namespace {

class PlaybackSettingsFile : public testing::Test {
  protected:
    void SetUp() override {
        setenv("QUARVEL_AUDIO", "simulated", 1);
        ResetPlaybackState(library.playback, library.decoder);
        SimulatedAudioReset();
        SETSETTINGSPATH(dir.File("QUARVEL.INI").c_str());
        WriteFileBytes(dir.File("in.mp2"), SilentBytes());
    }
    void TearDown() override {
        ResetPlaybackState(library.playback, library.decoder);
        SETSETTINGSPATH(nullptr);
    }
    static std::vector<unsigned char> SilentBytes() {
        std::vector<uint8_t> s = SilentFrames(100);
        return std::vector<unsigned char>(s.begin(), s.end());
    }
    int32_t Load() {
        uint32_t* startTime = nullptr;
        uint32_t* info = nullptr;
        return LOADSYNCSOUND(dir.File("in.mp2").c_str(), 0, 1, &startTime, &info, 0, 0);
    }
    TempDir dir;
};

TEST_F(PlaybackSettingsFile, ALoadReadsTheSettingsFileAndCreatesItWithTheDefaults) {
    ASSERT_EQ(library.settings.given, 0) << "a test in this program called SETDECODE";
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(library.playback.format.nSamplesPerSec, 11025u);  // Quarter, Quick, Stereo
    EXPECT_EQ(library.playback.format.nChannels, 2);
    std::string ini = ReadFileText(dir.File("QUARVEL.INI"));
    EXPECT_NE(ini.find("nr=2"), std::string::npos);
    STOPPLAY();

    WriteFileText(dir.File("QUARVEL.INI"), "[Decode]\nnr=1\nnt=3\nnc=3\n");
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(library.playback.format.nSamplesPerSec, 22050u);
    EXPECT_EQ(library.playback.format.nChannels, 1);
    EXPECT_EQ(library.settings.current.nc, 3);
}

}  // namespace
}  // namespace quarvel::test
