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

// Writes key=value into [section], creating the file (and its own folder,
// when the folder above that exists) or the section when missing and keeping
// every other line. True on success. A file that is no profile file (binary
// data, over 1 MiB, not a regular file, unreadable) is left alone and the
// write fails. A symbolic link is written through only to a profile file of
// this section: the file it names must exist and hold [section] already or
// be blank; a dangling link or one to any other file is left alone, and so is
// that file.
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

// What a symbolic link at `path` leads to, by the rule of the writes above.
enum class ProfileLink {
    kNoLink,
    kToProfile,  // a profile file of the section, or a blank one: written through
    kToOther,    // any other file, a folder, a device: left alone
    kDangling,   // no file there (or a loop of links): nothing is created
};
ProfileLink ProfileLinkAt(const char* path, const char* section);

// Serialises changes of one profile file between processes (and threads):
// an advisory lock (flock) on "<file>.lock" beside the file the path names,
// links followed. The file itself cannot carry the lock, as every change
// replaces it by a new one. Nests within a process. Only a path the writes
// above may change gets a lock file: none beside a folder, a device, a
// binary file or a link that is not written through. When the lock file
// cannot be made (a folder without write access, where no change could be
// stored either) the change goes ahead unserialised.
class ProfileLock {
  public:
    ProfileLock(const char* path, const char* section);
    ~ProfileLock();
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;

  private:
    std::string lockPath_;
};

}  // namespace quarvel
