// SPDX-License-Identifier: BSD-2-Clause
// The settings file: section "Decode", keys "nr", "nt", "nc".
#pragma once

#include <string>

#include "platform/profile_file.h"
#include "quarvel/quarvel.h"

namespace quarvel {

inline constexpr const char* kSettingsSection = "Decode";

// Reads the three keys of the file at `path` into *settings, each missing or
// out-of-range key replaced by its default (nr 2, nt 3, nc 0) and, when
// `writeRepairs`, the defaults written back in one change of the file.
// All three come from one version of the file. Numbers are read as profile
// files are: blanks, an optional sign ("+2" is 2), then the leading decimal
// digits, anything after them ignored. Returns a
// mask of the repaired fields (1 nr, 2 nt, 4 nc).
int ReadSettingsFile(const char* path, DecodeSettings& settings, bool writeRepairs);

// Writes nr, nt, nc as decimal text in one change of the file. True when
// stored (the library itself does not look).
bool WriteSettingsFile(const char* path, const DecodeSettings& settings);

// True when the file holds exactly these three settings (the library does
// not look at its writes; a command reads the file back to tell the user).
bool SettingsFileHolds(const char* path, const DecodeSettings& settings);

// Holds a whole settings change (read, choose, write, read back) against
// other processes changing the same file; nests with the lock each write
// takes. Makes the user's configuration folder first when the file lies
// there and it is missing (PrepareSettingsFolder).
class SettingsFileLock {
  public:
    explicit SettingsFileLock(const char* path);

  private:
    ProfileLock lock_;
};

// What a look at the file finds, for showing it to a user.
enum class SettingsFileState {
    kMissing,
    kSettings,          // a text file (its keys may still be missing)
    kNotASettingsFile,  // binary data, far too large, not a regular file, unreadable, or a
                        // symbolic link to no settings file
};
struct SettingsFileView {
    SettingsFileState state = SettingsFileState::kMissing;
    const char* reason = "";  // why not a settings file
    DecodeSettings settings{};
    int repaired = 0;     // mask as ReadSettingsFile gives it
    std::string text[3];  // each key's value text as found, in the order nr, nt, nc
    bool present[3] = {};
};
SettingsFileView ViewSettingsFile(const char* path);

}  // namespace quarvel
