// SPDX-License-Identifier: BSD-2-Clause
#include "conversion_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <map>
#include <mutex>
#include <vector>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace quarvel::cli {
namespace {

std::string ErrnoText() { return std::strerror(errno); }

std::string DirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool OnProcFileSystem(const std::string& path) {
    struct statfs fs;
    return ::statfs(path.c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// True for a link that is, or names, a link of the process file system: the
// names a process has for its open files.
bool NamesOpenFile(const std::string& link) {
    if (OnProcFileSystem(DirectoryOf(link))) return true;
    char target[PATH_MAX];
    ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0) return false;
    std::string named(target, static_cast<size_t>(length));
    if (named[0] != '/') named = DirectoryOf(link) + "/" + named;
    return OnProcFileSystem(DirectoryOf(named));
}

// Temporaries beside the output: ".OUT.quarvel-XXXXXX", the X from mkstemp.
constexpr char kTempMark[] = ".quarvel-";
constexpr size_t kTempMarkLength = sizeof kTempMark - 1;
constexpr size_t kTempSuffixLength = 6;

std::string TemporaryPath(const std::string& path) {
    return DirectoryOf(path) + "/." + BaseName(path) + kTempMark + "XXXXXX";
}

bool IsTemporaryName(const char* name) {
    size_t length = std::strlen(name);
    if (name[0] != '.' || length < 2 + kTempMarkLength + kTempSuffixLength) return false;
    const char* mark = name + length - kTempSuffixLength - kTempMarkLength;
    if (std::memcmp(mark, kTempMark, kTempMarkLength) != 0) return false;
    for (const char* c = mark + kTempMarkLength; *c != '\0'; ++c)
        if (!std::isalnum(static_cast<unsigned char>(*c))) return false;
    return true;
}

// A conversion holds a lock on its temporary from the moment it is made to
// the rename, and the system drops the lock when the process ends however it
// ends; so a temporary nobody holds is one a killed conversion left. The
// next conversion of the same output removes such leftovers at once (a job
// re-submitted after a node failure starts clean); those of other outputs
// go once nothing has written to them for a minute (a conversion elsewhere
// that has just made its temporary and not yet locked it is not taken for
// dead, and clocks of the machines sharing a file system may differ).
// Where the file system keeps no locks, only leftovers a day old go. Only
// regular files of the user's of exactly our naming are touched.
//
// A directory is read once per process, at its first output: a run that
// writes many files into one directory would otherwise read it once per
// file. The unheld leftovers too young to remove then are remembered, so
// that the conversion of their own output still removes them at once.
enum class Holder { kNone, kLive, kUnknown };

Holder TemporaryHolder(int dirFd, const char* name) {
    const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Holder::kUnknown;
    Holder holder = Holder::kNone;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) holder = errno == EWOULDBLOCK ? Holder::kLive : Holder::kUnknown;
    ::close(fd);
    return holder;
}

std::mutex leftoversLock;
std::map<std::string, std::vector<std::string>> youngLeftovers;  // by directory, once read

bool OfOutput(const std::string& name, const std::string& own) {
    return name.size() == own.size() + kTempSuffixLength && name.compare(0, own.size(), own) == 0;
}

void RemoveStaleTemporaries(const std::string& path) {
    constexpr time_t kIdleSeconds = 60;
    constexpr time_t kUnlockedDaySeconds = 24 * 60 * 60;
    const std::string directory = DirectoryOf(path);
    const std::string own = "." + BaseName(path) + kTempMark;
    std::lock_guard<std::mutex> lock(leftoversLock);
    int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return;
    const auto known = youngLeftovers.find(directory);
    if (known != youngLeftovers.end()) {
        std::vector<std::string>& young = known->second;
        for (size_t i = 0; i < young.size();) {
            if (OfOutput(young[i], own) && TemporaryHolder(dirFd, young[i].c_str()) == Holder::kNone) {
                ::unlinkat(dirFd, young[i].c_str(), 0);
                young.erase(young.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
        ::close(dirFd);
        return;
    }
    std::vector<std::string>& young = youngLeftovers[directory];
    DIR* dir = ::fdopendir(dirFd);
    if (dir == nullptr) {
        ::close(dirFd);
        return;
    }
    const time_t now = std::time(nullptr);
    const uid_t user = ::geteuid();
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsTemporaryName(entry->d_name)) continue;
        struct stat st;
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != user) continue;
        const time_t idle = now - st.st_mtime;
        bool remove = false;
        switch (TemporaryHolder(dirFd, entry->d_name)) {
            case Holder::kLive:
                break;
            case Holder::kNone:
                remove = OfOutput(entry->d_name, own) || idle > kIdleSeconds;
                if (!remove) young.emplace_back(entry->d_name);
                break;
            case Holder::kUnknown:
                remove = idle > kUnlockedDaySeconds;
                break;
        }
        if (remove) ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::closedir(dir);
}

// Makes the rename of a finished output last: its data first, then the
// directory entry. File systems that cannot sync a directory say EINVAL.
bool SyncDirectory(const std::string& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
    ::close(fd);
    return ok;
}

// The temporary outputs while they exist, for removal when a signal ends
// the process (only async-signal-safe calls in the handler). A slot is
// claimed (1), filled, then ready (2); conversions on several threads each
// hold one. Past the slots a temporary goes untracked: a later conversion
// removes it when it finds nobody holds it.
constexpr int kTempSlots = 64;
struct PendingTemp {
    std::atomic<int> state;
    char path[PATH_MAX];
};
PendingTemp pendingTemps[kTempSlots] = {};

void RemovePendingTemps(int signal) {
    for (PendingTemp& t : pendingTemps)
        if (t.state.load() == 2) ::unlink(t.path);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

int TrackTemp(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kTempSlots; ++i) {
        int free = 0;
        if (!pendingTemps[i].state.compare_exchange_strong(free, 1)) continue;
        std::memcpy(pendingTemps[i].path, path.c_str(), path.size() + 1);
        pendingTemps[i].state.store(2);
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(signal, RemovePendingTemps);
        return i;
    }
    return -1;
}

void ForgetTemp(int& slot) {
    if (slot >= 0) pendingTemps[slot].state.store(0);
    slot = -1;
}

bool SameRegularFile(const struct stat& a, const struct stat& b) {
    return S_ISREG(a.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool OpenConversionInput(const std::string& path, ConversionInput& input, std::string& error) {
    if (path != "-") {
        input.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (input.fd >= 0 && ::fstat(input.fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(input.fd);
            input.fd = -1;
            errno = EISDIR;
        }
        if (input.fd < 0) {
            error = "cannot open: " + ErrnoText();
            return false;
        }
        input.ownsFd = true;
        return true;
    }
    input.fd = STDIN_FILENO;
    return true;
}

void CloseConversionInput(ConversionInput& input) {
    if (input.ownsFd && input.fd >= 0) ::close(input.fd);
    input = ConversionInput{};
}

bool OpenConversionOutput(const std::string& path, bool force, ConversionOutput& output, std::string& error) {
    if (path == "-") {
        if (::isatty(STDOUT_FILENO)) {
            error = "refusing to write WAV data to a terminal; redirect standard output or name a file";
            return false;
        }
        output.fd = STDOUT_FILENO;
        return true;
    }
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode_t mode = 0666 & ~mask;  // what a new file gets
    struct stat at, st;
    if (::lstat(path.c_str(), &at) == 0) {
        bool named = ::stat(path.c_str(), &st) == 0;  // false for a dangling link
        if (named && S_ISDIR(st.st_mode)) {
            error = "is a directory";
            return false;
        }
        // A device or a pipe, also through a link (/dev/stdout), is written
        // in place: nothing there is replaced.
        if (named && !S_ISREG(st.st_mode)) {
            output.fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            if (output.fd < 0) {
                error = "cannot open: " + ErrnoText();
                return false;
            }
            output.ownsFd = true;
            return true;
        }
        // A name of an open file (/dev/stdout, /dev/fd/N) stands for that
        // file, as "-" does: written in place.
        if (S_ISLNK(at.st_mode) && NamesOpenFile(path)) {
            output.fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            if (output.fd < 0) {
                error = "cannot open: " + ErrnoText();
                return false;
            }
            output.ownsFd = true;
            return true;
        }
        // Any other symbolic link is replaced, not followed; a regular file keeps
        // its permission bits, and one its user could not write (or, for the
        // super-user, one without any write bit) needs --force.
        if (S_ISREG(at.st_mode)) {
            bool writable = ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 &&
                            (::geteuid() != 0 || (at.st_mode & 0222) != 0);
            if (!writable && !force) {
                error = "is write-protected; use --force to replace it";
                return false;
            }
            mode = at.st_mode & 0777;
        }
    }
    RemoveStaleTemporaries(path);
    std::string temp = TemporaryPath(path);
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        error = "cannot create a file in " + DirectoryOf(path) + ": " + ErrnoText();
        return false;
    }
    // Held until the rename: see RemoveStaleTemporaries. A file system
    // without locks leaves it unheld, and then only the day rule applies.
    ::flock(fd, LOCK_EX | LOCK_NB);
    // mkstemp makes the file private.
    ::fchmod(fd, mode);
    output.fd = fd;
    output.ownsFd = true;
    output.finalPath = path;
    output.tempPath = temp;
    output.tempSlot = TrackTemp(temp);
    return true;
}

// A file is on the disk before it takes its name, and the name is on the
// disk before success is reported: a crash or a power cut leaves either the
// earlier state or the whole output, never a short file at OUT that a
// resumed run would take for done. The file stays open (and locked) until
// it has its name.
bool CommitConversionOutput(ConversionOutput& output, std::string& error) {
    bool ok = true;
    const bool replaces = !output.tempPath.empty();
    if (replaces && output.durable && output.ownsFd && ::fsync(output.fd) != 0) {
        error = "cannot write: " + ErrnoText();
        ok = false;
    }
    if (replaces) {
        if (ok && ::rename(output.tempPath.c_str(), output.finalPath.c_str()) != 0) {
            error = "cannot create: " + ErrnoText();
            ok = false;
        }
        if (ok && output.durable && !SyncDirectory(DirectoryOf(output.finalPath))) {
            error = "cannot write its directory: " + ErrnoText();
            ok = false;
        }
        if (!ok) ::unlink(output.tempPath.c_str());
    }
    // After a good fsync the data is on the disk whatever close says; in
    // place (a device, a pipe) close is the last word on it.
    if (output.ownsFd && ::close(output.fd) != 0 && ok && !replaces) {
        error = "cannot write: " + ErrnoText();
        ok = false;
    }
    output.fd = -1;
    output.ownsFd = false;
    if (replaces) {
        ForgetTemp(output.tempSlot);
        output.tempPath.clear();
    }
    return ok;
}

bool SyncDirectoryOf(const std::string& path) { return SyncDirectory(DirectoryOf(path)); }

void DiscardConversionOutput(ConversionOutput& output) {
    if (output.ownsFd && output.fd >= 0) ::close(output.fd);
    if (!output.tempPath.empty()) ::unlink(output.tempPath.c_str());
    ForgetTemp(output.tempSlot);
    output = ConversionOutput{};
}

bool SameFile(int fd, const std::string& path) {
    struct stat sa, sb;
    return ::fstat(fd, &sa) == 0 && ::stat(path.c_str(), &sb) == 0 && SameRegularFile(sa, sb);
}

bool SameFile(int fd, int other) {
    struct stat sa, sb;
    return ::fstat(fd, &sa) == 0 && ::fstat(other, &sb) == 0 && SameRegularFile(sa, sb);
}

}  // namespace quarvel::cli
