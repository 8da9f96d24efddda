// SPDX-License-Identifier: BSD-2-Clause
// Where the settings file is looked for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "api/library_context.h"
#include "config/decode_settings.h"
#include "config/settings_file.h"
#include "config/settings_path.h"
#include "quarvel/quarvel.h"
#include "support/temp_dir.h"

namespace quarvel {
namespace {

bool Owned(const std::string&) { return true; }
bool NotOwned(const std::string&) { return false; }

struct PathCase {
    const char* ini;
    const char* module;
    const char* xdg;
    const char* home;
    bool (*usersOwn)(const std::string&);
    const char* expected;
};

TEST(SettingsPath, DefaultFollowsTheEnvironmentAndTheLibrarysFolder) {
    const PathCase cases[] = {
        {"/t/mine.ini", "/usr/lib/libquarvel.so", "/x", "/home/u", Owned, "/t/mine.ini"},
        // A build tree or a prefix of the user's own keeps the file beside the library.
        {"", "/home/u/src/build/libquarvel.so.0", "/x", "/home/u", Owned, "/home/u/src/build/QUARVEL.INI"},
        {"", "/tmp/b/quarvel", "", "/home/u", Owned, "/tmp/b/QUARVEL.INI"},
        {"", "/usrlocal/lib/libquarvel.so", "", "/home/u", Owned, "/usrlocal/lib/QUARVEL.INI"},  // not /usr
        // A folder that is not the user's own (or not writable by the user).
        {"", "/home/u/lib/libquarvel.so", "/home/u/cfg", "/home/u", NotOwned, "/home/u/cfg/quarvel/QUARVEL.INI"},
        {"", "/home/u/lib/libquarvel.so", "", "/home/u", NotOwned, "/home/u/.config/quarvel/QUARVEL.INI"},
        {"", "/home/u/lib/libquarvel.so", "relative/cfg", "/home/u/", NotOwned, "/home/u/.config/quarvel/QUARVEL.INI"},
        // System folders, even when owned and writable (root runs an installed command).
        {"", "/usr/bin/quarvel", "", "/root", Owned, "/root/.config/quarvel/QUARVEL.INI"},
        {"", "/usr/local/lib/libquarvel.so.0", "/x", "/root", Owned, "/x/quarvel/QUARVEL.INI"},
        {"", "/usr/lib/x86_64-linux-gnu/libquarvel.so.0", "", "/home/u", Owned, "/home/u/.config/quarvel/QUARVEL.INI"},
        {"", "/opt/q/lib/libquarvel.so.0", "", "/home/u", Owned, "/home/u/.config/quarvel/QUARVEL.INI"},
        {"", "/lib64/libquarvel.so", "", "/home/u", Owned, "/home/u/.config/quarvel/QUARVEL.INI"},
        {"", "/libquarvel.so", "", "/home/u", Owned, "/home/u/.config/quarvel/QUARVEL.INI"},  // the root
        {"", "", "", "/home/u", Owned, "/home/u/.config/quarvel/QUARVEL.INI"},                // library file unknown
        {"", "/usr/lib/libquarvel.so", "", "", NotOwned, "/usr/lib/QUARVEL.INI"},             // nowhere better
    };
    for (const PathCase& c : cases) {
        SettingsPathSources sources{c.ini, c.module, c.xdg, c.home, c.usersOwn};
        EXPECT_EQ(DefaultSettingsPath(sources), c.expected) << c.module << " " << c.xdg;
    }
}

TEST(SettingsPath, ProcessSourcesComeFromTheEnvironmentAndTheFileSystem) {
    ASSERT_EQ(setenv("QUARVEL_INI", "/somewhere/q.ini", 1), 0);
    ASSERT_EQ(setenv("XDG_CONFIG_HOME", "/cfg", 1), 0);
    SettingsPathSources sources = ProcessSettingsPathSources();
    unsetenv("QUARVEL_INI");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(sources.iniVariable, "/somewhere/q.ini");
    EXPECT_EQ(sources.xdgConfigHome, "/cfg");
    EXPECT_EQ(sources.moduleFile.front(), '/');  // the test program holds the library
    EXPECT_EQ(DefaultSettingsPath(sources), "/somewhere/q.ini");

    test::TempDir dir;
    EXPECT_TRUE(sources.usersOwn(dir.path()));
    EXPECT_FALSE(sources.usersOwn(dir.File("missing")));
    if (geteuid() != 0) {  // permission bits do not stop root
        ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
        EXPECT_FALSE(sources.usersOwn(dir.path()));
        chmod(dir.path().c_str(), 0755);
        EXPECT_FALSE(sources.usersOwn("/"));  // writable or not, someone else's
    } else {
        // Root may write anywhere; a folder it does not own is still not its own.
        ASSERT_EQ(chown(dir.path().c_str(), 1, 1), 0);
        EXPECT_FALSE(sources.usersOwn(dir.path()));
        ASSERT_EQ(chown(dir.path().c_str(), 0, 0), 0);
    }
    ASSERT_EQ(close(open(dir.File("plain").c_str(), O_CREAT | O_WRONLY, 0644)), 0);
    EXPECT_FALSE(sources.usersOwn(dir.File("plain")));  // a file is no folder
}

// The per-user file's folders are made inside an existing home only: a home
// that does not exist is never created.
TEST(SettingsPath, TheUsersConfigurationFolderIsMadeOnlyInsideAnExistingHome) {
    test::TempDir dir;
    const std::string home = dir.File("home");
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome != nullptr ? oldHome : "";
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    const std::string savedXdg = oldXdg != nullptr ? oldXdg : "";
    ASSERT_EQ(setenv("HOME", home.c_str(), 1), 0);
    ASSERT_EQ(setenv("XDG_CONFIG_HOME", "", 1), 0);
    const std::string path = home + "/.config/quarvel/QUARVEL.INI";
    EXPECT_FALSE(WriteSettingsFile(path.c_str(), DecodeSettings{1, 3, 0}));
    EXPECT_NE(access(home.c_str(), F_OK), 0) << "a home folder was created";
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    EXPECT_TRUE(WriteSettingsFile(path.c_str(), DecodeSettings{1, 3, 0}));
    EXPECT_EQ(test::ReadFileText(path), "[Decode]\nnr=1\nnt=3\nnc=0\n");
    // A folder named by XDG_CONFIG_HOME is made too, one level inside an
    // existing folder, never a chain of them.
    for (const bool parentExists : {false, true}) {
        const std::string config = dir.File(parentExists ? "config" : "missing/config");
        ASSERT_EQ(setenv("XDG_CONFIG_HOME", config.c_str(), 1), 0);
        const std::string xdgPath = config + "/quarvel/QUARVEL.INI";
        EXPECT_EQ(WriteSettingsFile(xdgPath.c_str(), DecodeSettings{1, 3, 0}), parentExists) << config;
        EXPECT_EQ(access(config.c_str(), F_OK) == 0, parentExists) << config;
    }
    if (oldHome != nullptr)
        setenv("HOME", savedHome.c_str(), 1);
    else
        unsetenv("HOME");
    if (oldXdg != nullptr)
        setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

TEST(SettingsPath, SetAndGetSettingsPath) {
    std::string defaultPath = SettingsPath(library.settings);
    EXPECT_FALSE(defaultPath.empty());

    std::string longPath = "/tmp/" + std::string(300, 'd') + "/QUARVEL.INI";  // no 80-character limit
    EXPECT_EQ(SETSETTINGSPATH(longPath.c_str()), 1);
    EXPECT_EQ(SettingsPath(library.settings), longPath);
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(GETSETTINGSPATH(buffer, 8), longPath.size());
    EXPECT_STREQ(buffer, longPath.substr(0, 7).c_str());  // cut and terminated
    EXPECT_EQ(buffer[8], 'x');                            // nothing written past the size
    EXPECT_EQ(GETSETTINGSPATH(nullptr, 0), longPath.size());
    std::string whole(longPath.size() + 1, '\0');
    EXPECT_EQ(GETSETTINGSPATH(whole.data(), static_cast<uint32_t>(whole.size())), longPath.size());
    EXPECT_STREQ(whole.c_str(), longPath.c_str());

    EXPECT_EQ(SETSETTINGSPATH(nullptr), 1);
    EXPECT_EQ(SettingsPath(library.settings), defaultPath);
    EXPECT_EQ(SETSETTINGSPATH(""), 1);
    EXPECT_EQ(SettingsPath(library.settings), defaultPath);
}

}  // namespace
}  // namespace quarvel
