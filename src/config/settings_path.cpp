// SPDX-License-Identifier: BSD-2-Clause
#include "config/settings_path.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "config/decode_settings.h"
#include "platform/module_path.h"

namespace quarvel {
namespace {

// Decides which settings file is in use. SettingsPath returns the name set through
// NameSettingsPath if there is one; otherwise it uses a default that DefaultSettingsPath picks
// from the values ProcessSettingsPathSources gathers. The folder ownership test is handed over as
// a function pointer, so the choice itself reads neither the environment nor the file system. The
// default is worked out once and kept, so later changes to the environment do not move it, while
// an override can be set and lifted again. Unset and empty variables count as the same.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Writable alone is not enough: root may write anywhere, and a folder
// shared with others is no place for one user's settings.
bool FolderUsersOwn(const std::string& folder) {
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    // AT_EACCESS checks with the effective ids, in line with the geteuid comparison above; without
    // it the real ids would be used.
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) == 0;
}

std::string HomeFolder() {
    std::string home = Environment("HOME");
    if (!home.empty()) return home;
    const passwd* account = ::getpwuid(::getuid());
    return account != nullptr && account->pw_dir != nullptr ? account->pw_dir : "";
}

// The folder part of a file name, "/" for a file at the root.
std::string FolderOf(const std::string& file) {
    size_t slash = file.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : file.substr(0, slash);
}

std::string Join(const std::string& folder, const char* name) {
    // An empty folder gives the bare name, since adding a slash would point to the root.
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

bool IsSystemFolder(const std::string& folder) {
    static const char* const kSystemTrees[] = {"/usr",  "/opt",   "/etc",   "/var",    "/bin",  "/sbin",
                                               "/lib",  "/lib32", "/lib64", "/libx32", "/boot", "/srv",
                                               "/snap", "/nix",   "/run",   "/proc",   "/sys",  "/dev"};
    // An unknown folder counts as a system one, so it is not chosen for the settings.
    if (folder.empty() || folder == "/") return true;
    for (const char* tree : kSystemTrees) {
        size_t length = std::strlen(tree);
        // The match must end at a slash or at the end of the name: "/opt/quarvel" lies under
        // "/opt", but "/optional" does not, as its next character is "i".
        if (folder.compare(0, length, tree) == 0 && (folder.size() == length || folder[length] == '/')) return true;
    }
    return false;
}

std::string DefaultSettingsPath(const SettingsPathSources& sources) {
    if (!sources.iniVariable.empty()) return sources.iniVariable;
    std::string besideLibrary;
    if (!sources.moduleFile.empty()) {
        std::string folder = FolderOf(sources.moduleFile);
        // Kept even if the folder is refused below, as the last resort when no configuration
        // folder can be named.
        besideLibrary = Join(folder, kSettingsFileName);
        if (!IsSystemFolder(folder) && sources.usersOwn != nullptr && sources.usersOwn(folder)) return besideLibrary;
    }
    std::string config;
    if (!sources.xdgConfigHome.empty() && sources.xdgConfigHome.front() == '/')
        config = sources.xdgConfigHome;
    else if (!sources.homeFolder.empty())
        config = Join(sources.homeFolder, ".config");
    if (!config.empty()) return Join(Join(config, "quarvel"), kSettingsFileName);
    // No home either: the library's folder is the only place left.
    return besideLibrary.empty() ? kSettingsFileName : besideLibrary;
}

SettingsPathSources ProcessSettingsPathSources() {
    SettingsPathSources sources;
    sources.iniVariable = Environment("QUARVEL_INI");
    sources.moduleFile = ModuleFileName();
    sources.xdgConfigHome = Environment("XDG_CONFIG_HOME");
    sources.homeFolder = HomeFolder();
    sources.usersOwn = FolderUsersOwn;
    return sources;
}

const char* SettingsPath(const SettingsState& settings) {
    if (!settings.path.empty()) return settings.path.c_str();
    // Resolved once, at first use, like the path the library builds at start-up:
    // it follows from the process alone, so every instance shares it.
    static const std::string defaultPath = DefaultSettingsPath(ProcessSettingsPathSources());
    return defaultPath.c_str();
}

void PrepareSettingsFolder(const char* path) {
    if (path == nullptr) return;
    const SettingsPathSources sources = ProcessSettingsPathSources();
    const bool xdg = !sources.xdgConfigHome.empty() && sources.xdgConfigHome.front() == '/';
    if (!xdg && sources.homeFolder.empty()) return;
    const std::string config = xdg ? sources.xdgConfigHome : Join(sources.homeFolder, ".config");
    if (Join(Join(config, "quarvel"), kSettingsFileName) != path) return;
    // One level only, inside a folder that exists: the home (or the folder
    // XDG_CONFIG_HOME names its place in) is never made.
    const std::string parent = config.substr(0, config.find_last_of('/') == 0 ? 1 : config.find_last_of('/'));
    struct stat st;
    if (::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ::mkdir(config.c_str(), 0700);
}

void NameSettingsPath(SettingsState& settings, const char* path) { settings.path = path != nullptr ? path : ""; }

}  // namespace quarvel
