#include "config/settings_path.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "config/decode_settings.h"
#include "platform/module_path.h"

namespace quarvel {
namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

bool FolderWritable(const std::string& folder) { return ::access(folder.c_str(), W_OK) == 0; }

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
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string& OverridePath() {
    static std::string path;  // empty: no SETSETTINGSPATH in force
    return path;
}

}  // namespace

std::string DefaultSettingsPath(const SettingsPathSources& sources) {
    if (!sources.iniVariable.empty()) return sources.iniVariable;
    std::string besideLibrary;
    if (!sources.moduleFile.empty()) {
        std::string folder = FolderOf(sources.moduleFile);
        besideLibrary = Join(folder, kSettingsFileName);
        if (sources.writable != nullptr && sources.writable(folder)) return besideLibrary;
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
    sources.writable = FolderWritable;
    return sources;
}

const char* SettingsPath() {
    if (!OverridePath().empty()) return OverridePath().c_str();
    // Resolved once, at first use, like the path the library builds at start-up.
    static const std::string defaultPath = DefaultSettingsPath(ProcessSettingsPathSources());
    return defaultPath.c_str();
}

void NameSettingsPath(const char* path) { OverridePath() = path != nullptr ? path : ""; }

}  // namespace quarvel
