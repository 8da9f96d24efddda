// SPDX-License-Identifier: BSD-2-Clause
#include "platform/profile_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "platform/profile_text.h"

namespace quarvel {
namespace {

// A settings file is a few lines; anything far larger is not one of ours and
// is neither loaded whole nor rewritten.
constexpr size_t kMaxProfileBytes = 1 << 20;

// What a read saw of the file, so that a replacement can tell whether the
// file changed since (a writer that does not take the lock).
struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    mode_t mode = 0;
};

FileIdentity IdentityOf(const struct stat& st) {
    return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_mode};
}

bool SameIdentity(const FileIdentity& a, const FileIdentity& b) {
    if (a.exists != b.exists) return false;
    return !a.exists || (a.device == b.device && a.inode == b.inode && a.size == b.size &&
                         a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec);
}

FileIdentity CurrentIdentity(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? IdentityOf(st) : FileIdentity{};
}

ProfileRead ReadProfile(const char* path, std::string& text, FileIdentity* identity = nullptr) {
    text.clear();
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a named pipe must not hang the reader
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? ProfileRead::kMissing : ProfileRead::kUnreadable;
    struct stat st;
    ProfileRead result = ProfileRead::kRead;
    if (::fstat(fd, &st) != 0)
        result = ProfileRead::kUnreadable;
    else if (!S_ISREG(st.st_mode))
        result = ProfileRead::kNotRegular;
    else if (static_cast<size_t>(st.st_size) > kMaxProfileBytes)
        result = ProfileRead::kTooLarge;
    if (result == ProfileRead::kRead && identity != nullptr) *identity = IdentityOf(st);
    char chunk[4096];
    while (result == ProfileRead::kRead) {
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            result = ProfileRead::kUnreadable;
        } else if (text.size() + static_cast<size_t>(got) > kMaxProfileBytes) {
            result = ProfileRead::kTooLarge;
        } else if (got == 0) {
            break;
        } else {
            text.append(chunk, static_cast<size_t>(got));
        }
    }
    ::close(fd);
    return result;
}

// The name the path finally stands for: symbolic links followed one by one,
// also to a name that does not exist yet (a dangling link names the file to
// create). Empty for a loop of links.
std::string FinalName(const std::string& path) {
    std::string name = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st;
        if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return name;
        char target[PATH_MAX];
        ssize_t length = ::readlink(name.c_str(), target, sizeof target - 1);
        if (length <= 0) return name;
        std::string next(target, static_cast<size_t>(length));
        if (next[0] != '/') {
            size_t slash = name.rfind('/');
            if (slash != std::string::npos) next = name.substr(0, slash + 1) + next;
        }
        name = next;
    }
    return "";
}

// Creates the folder the file lies in when it is missing (private to the
// user, as a per-user configuration folder should be), but nothing above it:
// a mistaken path must not leave a tree of folders behind.
void CreateOwnFolder(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return;
    ::mkdir(path.substr(0, slash).c_str(), 0700);
}

// Whether the text read from a link's file lets the link be written through.
bool LinkedProfile(ProfileRead read, const std::string& text, const char* section) {
    return read == ProfileRead::kRead && ProfileLooksLikeText(text) &&
           (ProfileIsBlank(text) || ProfileHasSection(text, section));
}

// The name a change of `path` replaces, or empty when it may not change
// anything there: something that is no profile file, or a link not to be
// written through (ProfileLinkAt).
std::string ChangeableName(const char* path, const char* section) {
    struct stat st;
    if (::lstat(path, &st) != 0) return errno == ENOENT ? path : "";
    if (S_ISLNK(st.st_mode)) return ProfileLinkAt(path, section) == ProfileLink::kToProfile ? FinalName(path) : "";
    std::string text;
    return ReadProfile(path, text) == ProfileRead::kRead && ProfileLooksLikeText(text) ? path : "";
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

enum class Replaced { kDone, kFailed, kRaced };

// Replaces the file at `target` (no link) by `text` through a temporary file
// beside it, so that a failed write leaves the old file whole and a reader
// sees the old file or the new one. When the file is no longer the one read
// (`before`), nothing is replaced: the caller reads again.
Replaced ReplaceFile(const std::string& target, const std::string& text, const FileIdentity& before) {
    static unsigned serial = 0;
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = target + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return Replaced::kFailed;
    }
    if (fd < 0) return Replaced::kFailed;
    bool ok = (!before.exists || ::fchmod(fd, before.mode & 07777) == 0) && WriteAll(fd, text) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok && !SameIdentity(CurrentIdentity(target), before)) {
        ::unlink(temporary.c_str());
        return Replaced::kRaced;
    }
    ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
    return ok ? Replaced::kDone : Replaced::kFailed;
}

// The locks this thread holds, by lock file, with their nesting depth.
struct HeldLock {
    int fd;
    int depth;
};
thread_local std::map<std::string, HeldLock> heldLocks;

}  // namespace

ProfileLock::ProfileLock(const char* path, const char* section) {
    if (path == nullptr || *path == '\0' || section == nullptr) return;
    const std::string target = ChangeableName(path, section);
    if (target.empty()) return;
    lockPath_ = target + ".lock";
    auto held = heldLocks.find(lockPath_);
    if (held != heldLocks.end()) {
        ++held->second.depth;
        return;
    }
    CreateOwnFolder(target);
    // flock needs no write access, so a shared settings file can be locked
    // by every user who can read the lock file.
    int fd = ::open(lockPath_.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        lockPath_.clear();
        return;
    }
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        ::close(fd);
        lockPath_.clear();
        return;
    }
    heldLocks[lockPath_] = {fd, 1};
}

ProfileLock::~ProfileLock() {
    if (lockPath_.empty()) return;
    auto held = heldLocks.find(lockPath_);
    if (held == heldLocks.end() || --held->second.depth > 0) return;
    ::close(held->second.fd);  // releases the lock
    heldLocks.erase(held);
}

ProfileLink ProfileLinkAt(const char* path, const char* section) {
    struct stat st;
    if (path == nullptr || ::lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) return ProfileLink::kNoLink;
    const std::string target = FinalName(path);
    std::string text;
    const ProfileRead read = target.empty() ? ProfileRead::kMissing : ReadProfile(target.c_str(), text);
    if (read == ProfileRead::kMissing) return ProfileLink::kDangling;
    return LinkedProfile(read, text, section) ? ProfileLink::kToProfile : ProfileLink::kToOther;
}

ProfileRead ReadPrivateProfile(const char* path, std::string& text) {
    if (path == nullptr) {
        text.clear();
        return ProfileRead::kMissing;
    }
    return ReadProfile(path, text);
}

int GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* path) {
    if (section == nullptr || key == nullptr || path == nullptr) return defaultValue;
    std::string text;
    if (ReadProfile(path, text) != ProfileRead::kRead) return defaultValue;
    auto value = ProfileFindValue(text, section, key);
    return value ? ProfileParseInt(*value, defaultValue) : defaultValue;
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value, const char* path) {
    ProfileKeyValue entry{key, value};
    return WritePrivateProfileKeys(section, &entry, 1, path);
}

bool WritePrivateProfileKeys(const char* section, const ProfileKeyValue* entries, size_t count, const char* path) {
    if (section == nullptr || path == nullptr || *path == '\0' || (entries == nullptr && count > 0)) return false;
    // A line break in a name or value would make lines of its own.
    auto breaksLines = [](const char* part) {
        return part == nullptr || std::string_view(part).find_first_of("\r\n") != std::string_view::npos;
    };
    if (breaksLines(section)) return false;
    for (size_t i = 0; i < count; ++i)
        if (breaksLines(entries[i].key) || breaksLines(entries[i].value)) return false;

    // A symbolic link keeps pointing at the file it names, which is replaced;
    // only a link to a profile file of this section is followed at all.
    const std::string target = ChangeableName(path, section);
    if (target.empty()) return false;
    const bool throughLink = target != path;
    ProfileLock lock(path, section);
    CreateOwnFolder(target);
    // Writers that skip the lock (an editor, another program) can replace the
    // file between our read and our rename; then read it again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string text;
        FileIdentity before;
        ProfileRead read = ReadProfile(target.c_str(), text, &before);
        // An existing file that cannot be read, or holds binary data, is no
        // profile file: left alone rather than replaced.
        if (read != ProfileRead::kRead && read != ProfileRead::kMissing) return false;
        if (!ProfileLooksLikeText(text)) return false;
        // The file behind a link may have been replaced since it was judged.
        if (throughLink && !LinkedProfile(read, text, section)) return false;
        std::string updated = text;
        for (size_t i = 0; i < count; ++i)
            updated = ProfileSetValue(updated, section, entries[i].key, entries[i].value);
        if (updated == text && read == ProfileRead::kRead) return true;
        switch (ReplaceFile(target, updated, before)) {
            case Replaced::kDone:
                return true;
            case Replaced::kFailed:
                return false;
            case Replaced::kRaced:
                continue;
        }
    }
    return false;
}

}  // namespace quarvel
