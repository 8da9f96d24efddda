// SPDX-License-Identifier: BSD-2-Clause
// Where the settings file lies: named outright, beside the library, or in the
// user's configuration folder.
#pragma once

#include <string>

#include "config/decode_settings.h"

namespace quarvel {

inline constexpr const char* kSettingsFileName = "QUARVEL.INI";

// What the default path is decided from (the environment and the file
// system, gathered once).
struct SettingsPathSources {
    std::string iniVariable;    // QUARVEL_INI; empty when unset
    std::string moduleFile;     // the library's own file; empty when unknown
    std::string xdgConfigHome;  // XDG_CONFIG_HOME; empty when unset
    std::string homeFolder;     // HOME, else the account's home; may be empty
    // True when the folder belongs to the user: owned by the effective user
    // and writable by it.
    bool (*usersOwn)(const std::string& folder) = nullptr;
};

// True for the root and for folders at or below the system's own trees
// (/usr, /opt, /etc, /var, /bin, /lib...), where an installed library lies.
bool IsSystemFolder(const std::string& folder);

// QUARVEL_INI when set; else "QUARVEL.INI" in the library's folder when that
// folder is the user's own and not a system folder (a build tree, a prefix
// in the user's home); else <config>/quarvel/QUARVEL.INI, <config> being
// XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
std::string DefaultSettingsPath(const SettingsPathSources& sources);

// A fresh account may have no ~/.config (or no $XDG_CONFIG_HOME) yet: when
// `path` is the per-user settings file under it and the folder it lies in
// (the home) exists, it is made. Nothing else is created here, no home
// folder above all; the file's own folder is made by the write.
void PrepareSettingsFolder(const char* path);

// Names the settings file outright; null returns to the default.
void NameSettingsPath(SettingsState& settings, const char* path);

// The sources of this process: its environment and the library's file.
SettingsPathSources ProcessSettingsPathSources();

}  // namespace quarvel
