// SPDX-License-Identifier: BSD-2-Clause
// quarvel config without a dialog: --show, --rate/--precision/--output, and
// the errors a user can make.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/profile_text.h"

#include "support/temp_dir.h"
#include "support/test_needs.h"

namespace quarvel {
namespace {

using test::ReadFileText;
using test::TempDir;
using test::WriteFileText;

// Runs the built program's config command through a shell against a settings file in the test's
// own folder, and checks the exit status, the printed text and the bytes of that file afterwards.
// SetUp only names the file, so a test starts without one until it writes it or a command creates
// it. Config passes the path in the environment and returns the status with the merged output.
// Several tests call it repeatedly, each run starting from what the previous one left in the file.
struct CommandRun {
    int status;
    std::string out;  // standard output and standard error
};

class ConfigCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::ProgramBuilt("quarvel")) QUARVEL_MISSING_NEED() << "quarvel is not built";
        program = test::ProgramCommand("quarvel");
        ini = dir.File("QUARVEL.INI");
    }
    // Runs `quarvel config ARGS` on the test's own settings file, without a terminal.
    CommandRun Config(const std::string& args) {
        std::string command = "QUARVEL_INI='" + ini + "' " + program + " config " + args + " </dev/null 2>&1";
        CommandRun run{-1, ""};
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) return run;
        char chunk[512];
        size_t got;
        while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) run.out.append(chunk, got);
        int status = pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }

    TempDir dir;
    std::string program;
    std::string ini;
};

TEST_F(ConfigCommand, ShowPrintsTheSettingsAndThePathWithoutWriting) {
    CommandRun run = Config("--show");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("nr = 2 (Quarter)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("nt = 3 (Quick)"), std::string::npos);
    EXPECT_NE(run.out.find("nc = 0 (Stereo)"), std::string::npos);
    EXPECT_NE(run.out.find("settings file: " + ini), std::string::npos);
    // A nonzero result from access means the file is still missing: showing the defaults did not
    // create it.
    EXPECT_NE(access(ini.c_str(), F_OK), 0);

    // Here nc=9 is out of range. It is shown as the default 0, yet the file must still hold the 9
    // afterwards, since --show repairs nothing.
    WriteFileText(ini, "[Decode]\nnr=0\nnt=1\nnc=9\n");
    run = Config("--show");
    EXPECT_NE(run.out.find("nr = 0 (Full)\nnt = 1 (Floating)\nnc = 0 (Stereo)  (default"), std::string::npos)
        << run.out;
    EXPECT_EQ(ReadFileText(ini), "[Decode]\nnr=0\nnt=1\nnc=9\n");
}

TEST_F(ConfigCommand, OptionsStoreTheChoiceAsOkDoes) {
    WriteFileText(ini, "[Decode]\nnr=1\nnt=9\n[Other]\nkeep=1\n");
    // A choice can be given by name in any case or by number: mIxEd is stored as nt=2 and 2 as
    // nc=2. The rate is not mentioned, so nr keeps its 1.
    CommandRun run = Config("--precision mIxEd --output 2");
    EXPECT_EQ(run.status, 0) << run.out;
    // nt was repaired on opening, nc added; then all three written by OK.
    EXPECT_EQ(ReadFileText(ini), "[Decode]\nnr=1\nnt=2\nnc=2\n[Other]\nkeep=1\n");
    // --show reports the state after the change: nr is the new 0, while nt and nc come from the
    // file the previous run wrote.
    run = Config("--rate full --show");
    EXPECT_NE(run.out.find("nr = 0 (Full)\nnt = 2 (Mixed)\nnc = 2 (Left)"), std::string::npos) << run.out;
}

TEST_F(ConfigCommand, MistakesAreReportedWithANonZeroStatus) {
    // In turn: a number one past the last rate, a word that is no precision, an empty value and an
    // unknown option.
    for (const char* args : {"--rate 3", "--precision fast", "--output ''", "--bogus"}) {
        CommandRun run = Config(args);
        EXPECT_NE(run.status, 0) << args;
        EXPECT_FALSE(run.out.empty()) << args;
    }
    CommandRun run = Config("--rate slow");
    EXPECT_NE(run.out.find("Full, Half, Quarter"), std::string::npos) << run.out;
    // Without a terminal there is no dialog to show.
    run = Config("");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("terminal"), std::string::npos) << run.out;
    // None of the runs so far, neither the mistakes nor the missing terminal, may have created the
    // settings file.
    EXPECT_NE(access(ini.c_str(), F_OK), 0);
    // A folder named as the settings file is no settings file, and is left alone.
    run = Config("--rate half --file '" + dir.path() + "'");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("is not a settings file (it is not a regular file); nothing changed"), std::string::npos)
        << run.out;
    // A settings file that cannot be written is reported.
    WriteFileText(dir.File("plain"), "");
    // A regular file stands where the folder would have to be, so the write fails whatever the
    // user's permissions are, even for root.
    run = Config("--rate half --file '" + dir.File("plain") + "/QUARVEL.INI'");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("could not write"), std::string::npos) << run.out;
}

// One settings file's text and the exact lines --show has to print for it, including the note
// after a value that was not taken as written.
struct NoteCase {
    const char* file;
    const char* shown;  // the three value lines of --show
};

TEST_F(ConfigCommand, ShowSaysHowEachValueWasRead) {
    const NoteCase cases[] = {
        {"[Decode]\nnr=1\nnt=2\nnc=3\n", "nr = 1 (Half)\nnt = 2 (Mixed)\nnc = 3 (Right)\n"},
        // Only the leading decimal digits count, and --show says so.
        {"[Decode]\nnr=1.5\nnt= 2 \nnc=0x1\n",
         "nr = 1 (Half)  (read from \"1.5\": only the leading digits count)\nnt = 2 (Mixed)\n"
         "nc = 0 (Stereo)  (read from \"0x1\": only the leading digits count)\n"},
        {"[Decode]\nnr=+0\nnt=-1\n",
         "nr = 0 (Full)\nnt = 3 (Quick)  (default: the file's \"-1\" is no valid value)\n"
         "nc = 0 (Stereo)  (default: not set in the file)\n"},
        // A sign belongs to the number: "+2" is a plain 2, as the help says.
        {"[Decode]\nnr= +1\nnt=+3\nnc=+2\n", "nr = 1 (Half)\nnt = 3 (Quick)\nnc = 2 (Left)\n"},
    };
    for (const NoteCase& c : cases) {
        WriteFileText(ini, c.file);
        CommandRun run = Config("--show");
        EXPECT_EQ(run.status, 0) << c.file;
        EXPECT_EQ(run.out.substr(0, run.out.find("settings file:")), c.shown) << c.file;
    }
}

TEST_F(ConfigCommand, WhatIsNoSettingsFileIsSaidSoAndLeftAlone) {
    struct Case {
        // A std::string because one of the cases contains NUL bytes, at which a C string would
        // end.
        std::string bytes;
        const char* reason;
    };
    std::string binary = "[Decode]\nnr=1\n";
    // The length is explicit because the literal begins with a NUL; 12 takes in its eleven
    // characters and the terminating NUL.
    binary += std::string("\0\x01\xff garbage", 12);
    const Case cases[] = {
        {std::string(10 << 20, 'x'), "it is larger than 1 MiB"},
        {binary, "it holds binary data"},
    };
    for (const Case& c : cases) {
        WriteFileText(ini, c.bytes);
        CommandRun run = Config("--show");
        // The defaults are still printed, but the status is 1; a single invalid value in a
        // readable file leaves it at 0.
        EXPECT_EQ(run.status, 1) << c.reason;
        EXPECT_NE(run.out.find("nr = 2 (Quarter)  (default: the file is not a settings file)"), std::string::npos)
            << run.out.substr(0, 300);
        EXPECT_NE(run.out.find(ini + " (not a settings file: " + c.reason + ")"), std::string::npos) << c.reason;
        EXPECT_NE(run.out.find("is not a settings file (" + std::string(c.reason) + "); the defaults are shown"),
                  std::string::npos)
            << c.reason;
        run = Config("--rate full");
        EXPECT_EQ(run.status, 1) << c.reason;
        EXPECT_NE(run.out.find("nothing changed"), std::string::npos) << c.reason;
        // Compared inside EXPECT_TRUE so that a failure does not print the 10 MiB case.
        EXPECT_TRUE(ReadFileText(ini) == c.bytes) << c.reason;
    }
}

// A link to a file that is no settings file is said so and changed by
// nothing; a link to a settings file is written through and stays a link.
TEST_F(ConfigCommand, ALinkIsFollowedOnlyToASettingsFile) {
    WriteFileText(dir.File("profile"), "export PATH=/bin\n");
    ASSERT_EQ(::symlink("profile", ini.c_str()), 0);
    for (const char* args : {"--rate half", "--show"}) {
        CommandRun run = Config(args);
        EXPECT_EQ(run.status, 1) << args;
        EXPECT_NE(run.out.find("is not a settings file (it is a symbolic link to a file without a [Decode] section)"),
                  std::string::npos)
            << run.out;
    }
    EXPECT_EQ(ReadFileText(dir.File("profile")), "export PATH=/bin\n");
    EXPECT_NE(access(dir.File("profile.lock").c_str(), F_OK), 0);
    WriteFileText(dir.File("profile"), "[Decode]\nnr=0\n");
    EXPECT_EQ(Config("--rate half").status, 0);
    EXPECT_EQ(ReadFileText(dir.File("profile")), "[Decode]\nnr=1\nnt=3\nnc=0\n");
}

// decode --settings uses the file's settings, repaired in memory only.
TEST_F(ConfigCommand, DecodeWithSettingsNeverWrites) {
    const std::string sample = std::string(QUARVEL_SOURCE_DIR) + "/samples/chord.mp2";
    const std::string command = "QUARVEL_INI='" + ini + "' " + program + " decode -q --settings '" + sample + "' '" +
                                dir.File("out.raw") + "' 2>&1";
    for (const char* file : {static_cast<const char*>(nullptr), "[Decode]\nnr=1\nnt=9\n"}) {
        if (file != nullptr) WriteFileText(ini, file);
        ASSERT_EQ(std::system(command.c_str()), 0);
        if (file == nullptr) {
            EXPECT_NE(access(ini.c_str(), F_OK), 0) << "the settings file was created";
        } else {
            EXPECT_EQ(ReadFileText(ini), file);
        }
        EXPECT_NE(access((ini + ".lock").c_str(), F_OK), 0);
    }
    // nr 1 (Half) and nt repaired to Quick in memory: half the PCM of Quarter.
    struct stat st;
    ASSERT_EQ(::stat(dir.File("out.raw").c_str(), &st), 0);
    const off_t half = st.st_size;
    WriteFileText(ini, "[Decode]\nnr=2\n");
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_EQ(::stat(dir.File("out.raw").c_str(), &st), 0);
    EXPECT_EQ(half, 2 * st.st_size);
}

}  // namespace
}  // namespace quarvel
