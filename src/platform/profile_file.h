// SPDX-License-Identifier: BSD-2-Clause
// Profile (INI) files: integer keys read with a default, keys written as text.
#pragma once

#include <cstddef>
#include <string>

namespace quarvel {

// The key's value in [section] of the file; leading decimal digits (with an
// optional sign) are taken, else `defaultValue`; missing file, section or
// key give `defaultValue`.
int GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* path);

// Writes key=value into [section], creating the file (and its folder) or the
// section when missing and keeping every other line. True on success; a file
// that is no profile file (binary data, over 1 MiB, not a regular file,
// unreadable) is left alone and the write fails.
bool WritePrivateProfileString(const char* section, const char* key, const char* value, const char* path);

// Several keys of one section written in one replacement of the file, so
// that no reader ever sees some of them changed and others not.
struct ProfileKeyValue {
    const char* key;
    const char* value;
};
bool WritePrivateProfileKeys(const char* section, const ProfileKeyValue* entries, size_t count, const char* path);

// The whole text of a profile file, for reading several keys from one
// version of it.
enum class ProfileRead {
    kRead,
    kMissing,     // no file there (a dangling link included)
    kNotRegular,  // a folder, a device, a pipe
    kTooLarge,    // far larger than any profile file: not loaded
    kUnreadable,  // open or read failed
};
ProfileRead ReadPrivateProfile(const char* path, std::string& text);

// Serialises changes of one profile file between processes (and threads):
// an advisory lock (flock) on "<file>.lock" beside the file the path names,
// links followed. The file itself cannot carry the lock, as every change
// replaces it by a new one. Nests within a process. When the lock file
// cannot be made (a folder without write access, where no change could be
// stored either) the change goes ahead unserialised.
class ProfileLock {
  public:
    explicit ProfileLock(const char* path);
    ~ProfileLock();
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;

  private:
    std::string lockPath_;
};

}  // namespace quarvel
