// Where the settings file is looked for.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "config/decode_settings.h"
#include "config/settings_path.h"
#include "quarvel/quarvel.h"
#include "support/temp_dir.h"

namespace quarvel {
namespace {

bool Writable(const std::string&) { return true; }
bool ReadOnly(const std::string&) { return false; }

struct PathCase {
    const char* ini;
    const char* module;
    const char* xdg;
    const char* home;
    bool (*writable)(const std::string&);
    const char* expected;
};

TEST(SettingsPath, DefaultFollowsTheEnvironmentAndTheLibrarysFolder) {
    const PathCase cases[] = {
        {"/t/mine.ini", "/usr/lib/libquarvel.so", "/x", "/home/u", Writable, "/t/mine.ini"},
        {"", "/opt/q/lib/libquarvel.so.0", "/x", "/home/u", Writable, "/opt/q/lib/QUARVEL.INI"},
        {"", "/libquarvel.so", "", "/home/u", Writable, "/QUARVEL.INI"},  // library at the root
        // An installed library's folder is not the user's to write.
        {"", "/usr/lib/libquarvel.so", "/home/u/cfg", "/home/u", ReadOnly, "/home/u/cfg/quarvel/QUARVEL.INI"},
        {"", "/usr/lib/libquarvel.so", "", "/home/u", ReadOnly, "/home/u/.config/quarvel/QUARVEL.INI"},
        {"", "/usr/lib/libquarvel.so", "relative/cfg", "/home/u/", ReadOnly, "/home/u/.config/quarvel/QUARVEL.INI"},
        {"", "", "", "/home/u", Writable, "/home/u/.config/quarvel/QUARVEL.INI"},  // library file unknown
        {"", "/usr/lib/libquarvel.so", "", "", ReadOnly, "/usr/lib/QUARVEL.INI"},  // nowhere better
    };
    for (const PathCase& c : cases) {
        SettingsPathSources sources{c.ini, c.module, c.xdg, c.home, c.writable};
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
    EXPECT_TRUE(sources.writable(dir.path()));
    EXPECT_FALSE(sources.writable(dir.File("missing")));
    if (geteuid() != 0) {  // permission bits do not stop root
        ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
        EXPECT_FALSE(sources.writable(dir.path()));
        chmod(dir.path().c_str(), 0755);
    }
}

TEST(SettingsPath, SetAndGetSettingsPath) {
    std::string defaultPath = SettingsPath();
    EXPECT_FALSE(defaultPath.empty());

    std::string longPath = "/tmp/" + std::string(300, 'd') + "/QUARVEL.INI";  // no 80-character limit
    EXPECT_EQ(SETSETTINGSPATH(longPath.c_str()), 1);
    EXPECT_EQ(SettingsPath(), longPath);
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
    EXPECT_EQ(SettingsPath(), defaultPath);
    EXPECT_EQ(SETSETTINGSPATH(""), 1);
    EXPECT_EQ(SettingsPath(), defaultPath);
}

}  // namespace
}  // namespace quarvel
