#include "platform/profile_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/profile_text.h"

namespace quarvel {
namespace {

// A settings file is a few lines; anything far larger is not one of ours and
// is neither loaded whole nor rewritten.
constexpr size_t kMaxProfileBytes = 1 << 20;

enum class ReadResult { kRead, kMissing, kFailed };

ReadResult ReadProfile(const char* path, std::string& text) {
    text.clear();
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno == ENOENT ? ReadResult::kMissing : ReadResult::kFailed;
    struct stat st;
    ReadResult result = ReadResult::kRead;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) result = ReadResult::kFailed;
    char chunk[4096];
    while (result == ReadResult::kRead) {
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 || text.size() + static_cast<size_t>(got) > kMaxProfileBytes) {
            result = ReadResult::kFailed;
        } else if (got == 0) {
            break;
        } else {
            text.append(chunk, static_cast<size_t>(got));
        }
    }
    ::close(fd);
    return result;
}

// Creates the folders above `path` that are missing (private to the user, as
// a per-user configuration folder should be).
void CreateParentFolders(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return;
    }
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

// Replaces the file by `text` through a temporary file beside it, so that a
// failed write leaves the old file whole. A symbolic link keeps pointing at
// the (replaced) file it named.
bool ReplaceFile(const char* path, const std::string& text) {
    std::string target = path;
    char resolved[PATH_MAX];
    if (::realpath(path, resolved) != nullptr) target = resolved;
    CreateParentFolders(target);

    struct stat old;
    bool existed = ::stat(target.c_str(), &old) == 0;
    static unsigned serial = 0;
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = target + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    bool ok = (!existed || ::fchmod(fd, old.st_mode & 07777) == 0) && WriteAll(fd, text) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

}  // namespace

int GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* path) {
    if (section == nullptr || key == nullptr || path == nullptr) return defaultValue;
    std::string text;
    if (ReadProfile(path, text) != ReadResult::kRead) return defaultValue;
    auto value = ProfileFindValue(text, section, key);
    return value ? ProfileParseInt(*value, defaultValue) : defaultValue;
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value, const char* path) {
    if (section == nullptr || key == nullptr || value == nullptr || path == nullptr || *path == '\0') return false;
    // A line break in a name or value would make lines of its own.
    for (const char* part : {section, key, value})
        if (std::string_view(part).find_first_of("\r\n") != std::string_view::npos) return false;
    std::string text;
    // An existing file that cannot be read is left alone rather than replaced.
    if (ReadProfile(path, text) == ReadResult::kFailed) return false;
    std::string updated = ProfileSetValue(text, section, key, value);
    if (updated == text) return true;
    return ReplaceFile(path, updated);
}

}  // namespace quarvel
