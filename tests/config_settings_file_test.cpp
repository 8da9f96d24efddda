// SPDX-License-Identifier: BSD-2-Clause
// The decode settings: reading and repairing the settings file, SETDECODE and
// the load step that chooses between them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>

#include "api/library_context.h"
#include "config/decode_settings.h"
#include "config/options_dialog.h"
#include "platform/profile_text.h"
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

// The names in a folder, sorted, one a line.
std::string ListFolder(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    std::string list;
    for (const std::string& name : names) list += name + "\n";
    return list;
}

void ExpectSettings(const DecodeSettings& s, int nr, int nt, int nc) {
    EXPECT_EQ(s.nr, nr);
    EXPECT_EQ(s.nt, nt);
    EXPECT_EQ(s.nc, nc);
}

TEST_F(SettingsFile, NoFileGivesTheDefaultsAndCreatesTheThreeKeys) {
    ExpectSettings(Read(), 2, 3, 0);
    EXPECT_EQ(ReadFileText(settingsFile), "[Decode]\nnr=2\nnt=3\nnc=0\n");
    // The library's state is not touched when another record is filled.
    ExpectSettings(library.settings.current, 0, 0, 0);
    EXPECT_EQ(library.settings.given, 0);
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
    EXPECT_EQ(std::memcmp(&library.settings.current, bytes, sizeof bytes), 0);
    ExpectSettings(library.settings.current, -32767, 32766, 3);
    EXPECT_EQ(library.settings.given, 1);
    EXPECT_EQ(ReadFileText(settingsFile), "[Decode]\nnr=1\nnt=1\nnc=1\n");
}

TEST_F(SettingsFile, LoadStepReadsTheFileUntilSetDecode) {
    ApplySettingsStep(library.settings);
    ExpectSettings(library.settings.current, 2, 3, 0);
    // Edits between loads take effect.
    WriteFileText(settingsFile, "[Decode]\nnr=1\nnt=2\nnc=3\n");
    ApplySettingsStep(library.settings);
    ExpectSettings(library.settings.current, 1, 2, 3);

    SETDECODE({0, 0, 1});
    WriteFileText(settingsFile, "[Decode]\nnr=2\nnt=3\nnc=0\n");
    ApplySettingsStep(library.settings);
    ExpectSettings(library.settings.current, 0, 0, 1);
    EXPECT_EQ(ReadFileText(settingsFile), "[Decode]\nnr=2\nnt=3\nnc=0\n");
}

TEST_F(SettingsFile, RepairsWriteNothingBesideWhatIsNoSettingsFile) {
    // Read with repair from a folder, a pipe and a link to some
    // other text file: the defaults, and not one new name anywhere.
    ASSERT_EQ(::mkdir(settingsDir.File("folder").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(settingsDir.File("fifo").c_str(), 0644), 0);
    WriteFileText(settingsDir.File("notes.txt"), "nr=0\n");
    ASSERT_EQ(::symlink("notes.txt", settingsDir.File("link.ini").c_str()), 0);
    const std::string before = ListFolder(settingsDir.path());
    for (const std::string& path :
         {settingsDir.File("folder"), settingsDir.File("fifo"), settingsDir.File("link.ini")}) {
        DecodeSettings s{};
        GETDECODEINISETTINGS(path.c_str(), &s);
        ExpectSettings(s, 2, 3, 0);
        EXPECT_NE(::access((path + ".lock").c_str(), F_OK), 0) << path;
    }
    EXPECT_EQ(ListFolder(settingsDir.path()), before);
    EXPECT_EQ(ReadFileText(settingsDir.File("notes.txt")), "nr=0\n");
}

TEST_F(SettingsFile, NullArgumentsAreHarmless) {
    GETDECODEINISETTINGS(settingsFile.c_str(), nullptr);
    DecodeSettings s{};
    GETDECODEINISETTINGS(nullptr, &s);
    ExpectSettings(s, 2, 3, 0);
}

// Two processes changing different settings of one file a thousand times
// each, every change as `quarvel config --rate/--output` makes it (a fresh
// library each time): every change is stored and found so, none is lost to
// the other, and a reader meanwhile never finds a file without all three keys.
TEST_F(SettingsFile, ConcurrentChangesAreSerialised) {
    constexpr int kChanges = 1000;
    // In memory where there is such a folder: what is tested is the order of
    // the changes, not the disk's speed at syncing them.
    test::TempDir memory(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "");
    settingsFile = memory.File("QUARVEL.INI");
    SETSETTINGSPATH(settingsFile.c_str());
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    auto writer = [&](int firstButton, int secondButton) {
        pid_t child = fork();
        if (child == 0) {
            close(start[1]);
            char go;
            (void)!read(start[0], &go, 1);  // both start together, when the pipe closes
            int failures = 0;
            for (int i = 0; i < kChanges; ++i) {
                library.settings.current = {0, 0, 0};
                library.settings.given = 0;
                const int commands[] = {i % 2 == 0 ? firstButton : secondButton, IDOK};
                failures += !ConfigSoundScriptedStored(library.settings, commands, 2);
            }
            _exit(failures > 100 ? 100 : failures);
        }
        return child;
    };
    pid_t rate = writer(kRateButton + 1, kRateButton + 0);        // Half, Full: ends with Full
    pid_t output = writer(kOutputButton + 1, kOutputButton + 3);  // Mono, Right: ends with Right

    close(start[0]);
    close(start[1]);
    std::atomic<bool> done{false};
    int reads = 0, incomplete = 0;
    std::thread reader([&] {
        while (!done) {
            std::ifstream in(settingsFile, std::ios::binary);
            if (!in) continue;  // not created yet
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            ++reads;
            for (const char* key : {"nr", "nt", "nc"}) {
                auto value = ProfileFindValue(text, "Decode", key);
                if (!value || !ProfileIsPlainInt(*value)) {
                    ++incomplete;
                    break;
                }
            }
        }
    });
    int status[2] = {0, 0};
    waitpid(rate, &status[0], 0);
    waitpid(output, &status[1], 0);
    done = true;
    reader.join();
    for (int s : status) EXPECT_TRUE(WIFEXITED(s) && WEXITSTATUS(s) == 0) << "false failures: " << WEXITSTATUS(s);
    EXPECT_GT(reads, 0);
    EXPECT_EQ(incomplete, 0) << "of " << reads << " reads";
    EXPECT_EQ(ReadFileText(settingsFile), "[Decode]\nnr=0\nnt=3\nnc=3\n");
}

TEST(DerivedSizes, PcmBytesPerFrameByRateAndOutput) {
    const int expected[3][4] = {{4608, 2304, 2304, 2304}, {2304, 1152, 1152, 1152}, {1152, 576, 576, 576}};
    for (int16_t nr = 0; nr < 3; ++nr)
        for (int16_t nc = 0; nc < 4; ++nc) EXPECT_EQ(PcmBytesPerFrame({nr, 3, nc}), expected[nr][nc]);
}

}  // namespace
}  // namespace quarvel
