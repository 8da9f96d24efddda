// SPDX-License-Identifier: BSD-2-Clause
// Profile files: reading integer keys the way INI readers do and writing keys
// without disturbing the rest of the file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <set>
#include <string>

#include "platform/profile_file.h"
#include "platform/profile_text.h"
#include "support/temp_dir.h"

namespace quarvel {
namespace {

using test::ReadFileText;
using test::TempDir;
using test::WriteFileText;

struct ReadCase {
    const char* text;
    const char* key;
    int expected;
};

TEST(ProfileRead, TakesTheValueAsThePlatformsIntegerReaderDoes) {
    const ReadCase cases[] = {
        {"[Decode]\nnr=1\n", "nr", 1},
        {"[decode]\r\nNR = 2\r\n", "nr", 2},               // names in any case, blanks around them
        {"  [ Decode ]  \n  nr=  1  \n", "nr", 1},         // blanks around the brackets and the value
        {"[Decode]\nnr=2abc\n", "nr", 2},                  // leading digits count
        {"[Decode]\nnr=+3\n", "nr", 3},                    // sign
        {"[Decode]\nnr=-12\n", "nr", -12},                 //
        {"[Decode]\nnr=abc\n", "nr", -1},                  // no digits: the default
        {"[Decode]\nnr=\n", "nr", -1},                     //
        {"[Decode]\nnr= - 4\n", "nr", -1},                 // sign must touch the digits
        {"[Decode]\nnr=99999999999\n", "nr", 2147483647},  // saturates
        {"[Decode]\nnr=-99999999999\n", "nr", -2147483647 - 1},
        {"[Other]\nnr=1\n", "nr", -1},   // other sections are not looked at
        {"nr=1\n[Decode]\n", "nr", -1},  // nor keys before any section
        {"[Decode]\nnt=1\n[Other]\nnr=1\n", "nr", -1},
        {"[Decode]\nnr=1\n[Decode]\nnr=2\n", "nr", 1},  // the first section and key count
        {"[Decode]\nnr=1\nnr=2\n", "nr", 1},
        {"[Decode]\n;nr=1\nnrx=1\n", "nr", -1},  // a comment or a longer name is another key
        {"[Decode", "nr", -1},                   // truncated file
        {"", "nr", -1},
        {"[Decode]\nnr=1", "nr", 1},  // no final line ending
        // Numbers are leading decimal digits; what follows them is ignored.
        {"[Decode]\nnc=0x1\n", "nc", 0},
        {"[Decode]\nnc=1.5\n", "nc", 1},
        {"[Decode]\nnc=1e3\n", "nc", 1},
        {"[Decode]\nnc=007\n", "nc", 7},
        {"[Decode]\nnc=\t2 ; two\n", "nc", 2},
        {"[Decode]\nnc=x1\n", "nc", -1},
        {"[Decode]\nnc=\xef\xbc\x92\n", "nc", -1},  // a full-width digit is no digit
    };
    for (const ReadCase& c : cases) {
        auto value = ProfileFindValue(c.text, "Decode", c.key);
        EXPECT_EQ(value ? ProfileParseInt(*value, -1) : -1, c.expected) << '"' << c.text << '"';
    }
}

TEST(ProfileRead, TellsPlainNumbersAndTextFromTheRest) {
    for (const char* plain : {"1", " 2 ", "-3", "+0", "007\r"}) EXPECT_TRUE(ProfileIsPlainInt(plain)) << plain;
    for (const char* other : {"", "-", "0x1", "1.5", "2abc", "- 4", "1 2"})
        EXPECT_FALSE(ProfileIsPlainInt(other)) << other;
    EXPECT_TRUE(ProfileLooksLikeText("[Decode]\r\nnr=1\t; caf\xc3\xa9\f\n"));
    EXPECT_FALSE(ProfileLooksLikeText(std::string("[Decode]\nnr=1\0", 14)));
    EXPECT_FALSE(ProfileLooksLikeText("nr=\x1b[2J"));
}

TEST(ProfileRead, MissingOrUnreadableFileGivesTheDefault) {
    TempDir dir;
    EXPECT_EQ(GetPrivateProfileInt("Decode", "nr", -1, dir.File("missing.ini").c_str()), -1);
    EXPECT_EQ(GetPrivateProfileInt("Decode", "nr", 7, dir.path().c_str()), 7);  // a folder
    EXPECT_EQ(GetPrivateProfileInt("Decode", "nr", 7, nullptr), 7);
    WriteFileText(dir.File("a.ini"), "[Decode]\nnr=1\n");
    EXPECT_EQ(GetPrivateProfileInt("Decode", "nr", -1, dir.File("a.ini").c_str()), 1);
    // Far larger than any settings file: not loaded.
    WriteFileText(dir.File("huge.ini"), "[Decode]\nnr=1\n" + std::string(2 << 20, ';'));
    EXPECT_EQ(GetPrivateProfileInt("Decode", "nr", -1, dir.File("huge.ini").c_str()), -1);
}

struct WriteCase {
    const char* before;
    const char* key;
    const char* value;
    const char* after;
};

TEST(ProfileWrite, ChangesOnlyTheKeysValue) {
    const WriteCase cases[] = {
        {"", "nr", "2", "[Decode]\nnr=2\n"},
        {"[Decode]\nnr=3\nnt=1\n", "nr", "2", "[Decode]\nnr=2\nnt=1\n"},
        {"[Decode]\r\nnr = 3 ; old\r\nnt=1\r\n", "NR", "2", "[Decode]\r\nnr = 2\r\nnt=1\r\n"},
        // A new key goes after the section's last line, before blank lines.
        {"[Decode]\nnr=1\n\n[Other]\nx=1\n", "nt", "3", "[Decode]\nnr=1\nnt=3\n\n[Other]\nx=1\n"},
        {"[Decode]", "nc", "0", "[Decode]\nnc=0\n"},
        {"[Decode]\nnr=1", "nc", "0", "[Decode]\nnr=1\nnc=0\n"},
        {"[Decode]\nnr=1\r", "nc", "0", "[Decode]\nnr=1\r\nnc=0\n"},  // a last line cut after its CR
        {"[decode]\r\nnr=1\r\n", "nt", "3", "[decode]\r\nnr=1\r\nnt=3\r\n"},
        // A missing section is appended; everything before stays byte for byte.
        {"; comment\n[Other]\nnr=9\n", "nr", "2", "; comment\n[Other]\nnr=9\n[Decode]\nnr=2\n"},
        {"[Other]\r\nx=1", "nr", "2", "[Other]\r\nx=1\r\n[Decode]\r\nnr=2\r\n"},
        {"junk without sections", "nr", "2", "junk without sections\n[Decode]\nnr=2\n"},
    };
    for (const WriteCase& c : cases)
        EXPECT_EQ(ProfileSetValue(c.before, "Decode", c.key, c.value), c.after) << '"' << c.before << '"';
}

// The names in a folder, for telling what a write left beside a file.
std::set<std::string> NamesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(ProfileWrite, CreatesTheFileAndItsOwnFolderButNothingAbove) {
    TempDir dir;
    std::string path = dir.File("a/QUARVEL.INI");
    ASSERT_TRUE(WritePrivateProfileString("Decode", "nr", "2", path.c_str()));
    ASSERT_TRUE(WritePrivateProfileString("Decode", "nt", "3", path.c_str()));
    EXPECT_EQ(ReadFileText(path), "[Decode]\nnr=2\nnt=3\n");
    EXPECT_EQ(GetPrivateProfileInt("Decode", "nt", -1, path.c_str()), 3);
    // A path two missing folders deep (a home that does not exist) is refused
    // and leaves no folder behind.
    EXPECT_FALSE(WritePrivateProfileString("Decode", "nr", "2", dir.File("b/c/QUARVEL.INI").c_str()));
    EXPECT_EQ(NamesIn(dir.path()), (std::set<std::string>{"a"}));
}

TEST(ProfileWrite, ReplacesTheFileWholeAndKeepsLinksAndMode) {
    TempDir dir;
    std::string target = dir.File("real.ini");
    std::string link = dir.File("link.ini");
    WriteFileText(target, "[Decode]\nnr=1\n");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    ASSERT_TRUE(WritePrivateProfileString("Decode", "nr", "2", link.c_str()));
    EXPECT_EQ(ReadFileText(target), "[Decode]\nnr=2\n");
    struct stat st;
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // No temporary file is left behind; the lock file stays beside the file the link names.
    EXPECT_EQ(NamesIn(dir.path()), (std::set<std::string>{"link.ini", "real.ini", "real.ini.lock"}));
}

struct LinkCase {
    const char* target;  // the text of the file the link names; null: no file there
    bool written;
};

TEST(ProfileWrite, ALinkIsWrittenThroughOnlyToAProfileFileOfTheSection) {
    const LinkCase cases[] = {
        {"[decode]\nnt=1\n", true},     // the section, in any case
        {"", true},                     // an empty file
        {" \n\n", true},                // or a blank one
        {"[Other]\nnr=1\n", false},     // some other profile file
        {"export PATH=/bin\n", false},  // any other text file
        {nullptr, false},               // a dangling link creates nothing
    };
    for (const LinkCase& c : cases) {
        TempDir dir;
        if (c.target != nullptr) WriteFileText(dir.File("real.ini"), c.target);
        ASSERT_EQ(::symlink("real.ini", dir.File("link.ini").c_str()), 0);
        ASSERT_EQ(::symlink("link.ini", dir.File("second.ini").c_str()), 0);  // a link to the link
        EXPECT_EQ(WritePrivateProfileString("Decode", "nr", "2", dir.File("second.ini").c_str()), c.written)
            << (c.target ? c.target : "(dangling)");
        std::set<std::string> expected{"link.ini", "second.ini"};
        if (c.target != nullptr) expected.insert("real.ini");
        if (c.written) expected.insert("real.ini.lock");  // no lock beside what is left alone
        EXPECT_EQ(NamesIn(dir.path()), expected) << (c.target ? c.target : "(dangling)");
        if (c.written) {
            EXPECT_EQ(GetPrivateProfileInt("Decode", "nr", -1, dir.File("real.ini").c_str()), 2);
        } else if (c.target != nullptr) {
            EXPECT_EQ(ReadFileText(dir.File("real.ini")), c.target);
        }
        struct stat st;
        ASSERT_EQ(::lstat(dir.File("link.ini").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
    // A loop of links names no file: nothing is written.
    TempDir dir;
    ASSERT_EQ(::symlink("loop-b.ini", dir.File("loop-a.ini").c_str()), 0);
    ASSERT_EQ(::symlink("loop-a.ini", dir.File("loop-b.ini").c_str()), 0);
    EXPECT_FALSE(WritePrivateProfileString("Decode", "nr", "2", dir.File("loop-a.ini").c_str()));
    EXPECT_EQ(NamesIn(dir.path()), (std::set<std::string>{"loop-a.ini", "loop-b.ini"}));
}

TEST(ProfileWrite, NoLockBesideWhatIsNoProfileFile) {
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.File("folder").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0644), 0);
    WriteFileText(dir.File("binary"), std::string("\x7f"
                                                  "ELF\0\0",
                                                  6));
    for (const char* name : {"folder", "fifo", "binary"}) {
        const ProfileLock lock(dir.File(name).c_str(), "Decode");
        EXPECT_FALSE(WritePrivateProfileString("Decode", "nr", "2", dir.File(name).c_str())) << name;
    }
    EXPECT_EQ(NamesIn(dir.path()), (std::set<std::string>{"binary", "fifo", "folder"}));
}

TEST(ProfileWrite, SeveralKeysGoInOneReplacement) {
    TempDir dir;
    std::string path = dir.File("a.ini");
    WriteFileText(path, "[Decode]\nnt=1\n[Other]\nx=1\n");
    const ProfileKeyValue entries[] = {{"nr", "0"}, {"nt", "2"}, {"nc", "3"}};
    ASSERT_TRUE(WritePrivateProfileKeys("Decode", entries, 3, path.c_str()));
    EXPECT_EQ(ReadFileText(path), "[Decode]\nnt=2\nnr=0\nnc=3\n[Other]\nx=1\n");
    const ProfileKeyValue broken[] = {{"nr", "1"}, {"nt", "2\n[Evil]"}};
    EXPECT_FALSE(WritePrivateProfileKeys("Decode", broken, 2, path.c_str()));
    EXPECT_EQ(GetPrivateProfileInt("Decode", "nr", -1, path.c_str()), 0) << "no key of a refused change is written";
}

TEST(ProfileWrite, RefusesWhatWouldCorruptTheFile) {
    TempDir dir;
    std::string path = dir.File("a.ini");
    WriteFileText(path, "[Decode]\nnr=1\n");
    EXPECT_FALSE(WritePrivateProfileString("Decode", "nr", "2\n[Evil]", path.c_str()));
    EXPECT_FALSE(WritePrivateProfileString("Decode", "n\rr", "2", path.c_str()));
    EXPECT_FALSE(WritePrivateProfileString("Decode", "nr", nullptr, path.c_str()));
    EXPECT_FALSE(WritePrivateProfileString("Decode", "nr", "2", ""));
    // A path that names something unreadable as a file is not replaced.
    EXPECT_FALSE(WritePrivateProfileString("Decode", "nr", "2", dir.path().c_str()));
    EXPECT_EQ(ReadFileText(path), "[Decode]\nnr=1\n");
    // Nor is a binary file.
    const std::string binary(
        "\x7f"
        "ELF\x02\x01\x01\0[Decode]\nnr=1\n",
        22);
    WriteFileText(dir.File("binary"), binary);
    EXPECT_FALSE(WritePrivateProfileString("Decode", "nr", "2", dir.File("binary").c_str()));
    EXPECT_TRUE(ReadFileText(dir.File("binary")) == binary);
    // A file in a folder that cannot take new files fails and stays whole.
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
        EXPECT_FALSE(WritePrivateProfileString("Decode", "nr", "2", path.c_str()));
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        EXPECT_EQ(ReadFileText(path), "[Decode]\nnr=1\n");
    }
}

}  // namespace
}  // namespace quarvel
