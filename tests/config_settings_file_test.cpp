// The decode settings: reading and repairing the settings file, SETDECODE and
// the load step that chooses between them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/decode_settings.h"
#include "quarvel/quarvel.h"
#include "support/settings_fixture.h"
#include "support/temp_dir.h"

namespace quarvel {
namespace {

using test::ReadFileText;
using test::WriteFileText;

class SettingsFile : public test::FreshSettingsTest {
  protected:
    DecodeSettings Read() {
        DecodeSettings s;
        std::memset(&s, 0x55, sizeof s);
        GETDECODEINISETTINGS(settingsFile.c_str(), &s);
        return s;
    }
};

void ExpectSettings(const DecodeSettings& s, int nr, int nt, int nc) {
    EXPECT_EQ(s.nr, nr);
    EXPECT_EQ(s.nt, nt);
    EXPECT_EQ(s.nc, nc);
}

TEST_F(SettingsFile, NoFileGivesTheDefaultsAndCreatesTheThreeKeys) {
    ExpectSettings(Read(), 2, 3, 0);
    EXPECT_EQ(ReadFileText(settingsFile), "[Decode]\nnr=2\nnt=3\nnc=0\n");
    // The library's state is not touched when another record is filled.
    ExpectSettings(currentSettings, 0, 0, 0);
    EXPECT_EQ(settingsGiven, 0);
}

struct RepairCase {
    const char* file;
    int nr, nt, nc;
    const char* repaired;  // the file afterwards
};

TEST_F(SettingsFile, RepairsOnlyMissingAndOutOfRangeKeys) {
    const RepairCase cases[] = {
        // nr 3 is read as 2 and rewritten; valid keys stay as written.
        {"[Decode]\nnr=3\nnt=1\nnc=2\n", 2, 1, 2, "[Decode]\nnr=2\nnt=1\nnc=2\n"},
        // "Right" is valid.
        {"[Decode]\nnr=0\nnt=0\nnc=3\n", 0, 0, 3, "[Decode]\nnr=0\nnt=0\nnc=3\n"},
        {"[Decode]\nnr=-1\nnt=4\nnc=-7\n", 2, 3, 0, "[Decode]\nnr=2\nnt=3\nnc=0\n"},
        // Text that is no number reads as missing; digits before text count.
        {"[Decode]\nnr=half\nnt=1x\nnc= 1\n", 2, 1, 1, "[Decode]\nnr=2\nnt=1x\nnc= 1\n"},
        // A number that would pass as 2 once cut to 16 bits is out of range.
        {"[Decode]\nnr=65538\nnt=1\nnc=1\n", 2, 1, 1, "[Decode]\nnr=2\nnt=1\nnc=1\n"},
        // Other sections, comments and line endings are kept byte for byte.
        {"; mine\r\n[Player]\r\nnr=1\r\n\r\n[DECODE]\r\nNT=2\r\n\r\n[Last]\r\nx=y", 2, 2, 0,
         "; mine\r\n[Player]\r\nnr=1\r\n\r\n[DECODE]\r\nNT=2\r\nnr=2\r\nnc=0\r\n\r\n[Last]\r\nx=y"},
    };
    for (const RepairCase& c : cases) {
        WriteFileText(settingsFile, c.file);
        DecodeSettings s = Read();
        ExpectSettings(s, c.nr, c.nt, c.nc);
        EXPECT_EQ(ReadFileText(settingsFile), c.repaired) << c.file;
    }
}

TEST_F(SettingsFile, SetDecodeCopiesTheSixBytesUncheckedAndLeavesTheFile) {
    WriteFileText(settingsFile, "[Decode]\nnr=1\nnt=1\nnc=1\n");
    unsigned char bytes[6] = {0x01, 0x80, 0xFE, 0x7F, 0x03, 0x00};  // nr first, little-endian
    DecodeSettings given;
    std::memcpy(&given, bytes, sizeof given);
    SETDECODE(given);
    EXPECT_EQ(std::memcmp(&currentSettings, bytes, sizeof bytes), 0);
    ExpectSettings(currentSettings, -32767, 32766, 3);
    EXPECT_EQ(settingsGiven, 1);
    EXPECT_EQ(ReadFileText(settingsFile), "[Decode]\nnr=1\nnt=1\nnc=1\n");
}

TEST_F(SettingsFile, LoadStepReadsTheFileUntilSetDecode) {
    ApplySettingsStep();
    ExpectSettings(currentSettings, 2, 3, 0);
    // Edits between loads take effect.
    WriteFileText(settingsFile, "[Decode]\nnr=1\nnt=2\nnc=3\n");
    ApplySettingsStep();
    ExpectSettings(currentSettings, 1, 2, 3);

    SETDECODE({0, 0, 1});
    WriteFileText(settingsFile, "[Decode]\nnr=2\nnt=3\nnc=0\n");
    ApplySettingsStep();
    ExpectSettings(currentSettings, 0, 0, 1);
    EXPECT_EQ(ReadFileText(settingsFile), "[Decode]\nnr=2\nnt=3\nnc=0\n");
}

TEST_F(SettingsFile, NullArgumentsAreHarmless) {
    GETDECODEINISETTINGS(settingsFile.c_str(), nullptr);
    DecodeSettings s{};
    GETDECODEINISETTINGS(nullptr, &s);
    ExpectSettings(s, 2, 3, 0);
}

TEST(DerivedSizes, PcmBytesPerFrameByRateAndOutput) {
    const int expected[3][4] = {{4608, 2304, 2304, 2304}, {2304, 1152, 1152, 1152}, {1152, 576, 576, 576}};
    for (int16_t nr = 0; nr < 3; ++nr)
        for (int16_t nc = 0; nc < 4; ++nc) EXPECT_EQ(PcmBytesPerFrame({nr, 3, nc}), expected[nr][nc]);
}

}  // namespace
}  // namespace quarvel
