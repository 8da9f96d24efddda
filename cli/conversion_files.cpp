#include "conversion_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quarvel::cli {
namespace {

std::string ErrnoText() { return std::strerror(errno); }

bool CopyAll(int from, int to) {
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        for (ssize_t done = 0; done < got;) {
            ssize_t put = ::write(to, buffer + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return false;
            done += put;
        }
    }
}

int TemporaryFile(std::string& path) {
    const char* dir = std::getenv("TMPDIR");
    path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/quarvel-input-XXXXXX";
    int fd = ::mkstemp(path.data());
    if (fd >= 0) ::unlink(path.c_str());
    return fd;
}

std::string DirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The temporary output while it exists, for removal when a signal ends the
// process (only async-signal-safe calls in the handler).
char pendingTemp[PATH_MAX] = {};

void RemovePendingTemp(int signal) {
    if (pendingTemp[0] != '\0') ::unlink(pendingTemp);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void TrackTemp(const std::string& path) {
    if (path.size() >= sizeof pendingTemp) return;
    std::memcpy(pendingTemp, path.c_str(), path.size() + 1);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(signal, RemovePendingTemp);
}

void ForgetTemp() { pendingTemp[0] = '\0'; }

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
    struct stat st;
    if (::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode)) {
        input.fd = STDIN_FILENO;
        return true;
    }
    std::string tempPath;
    int fd = TemporaryFile(tempPath);
    if (fd < 0) {
        error = "cannot create a temporary file in " + DirectoryOf(tempPath) + ": " + ErrnoText();
        return false;
    }
    if (!CopyAll(STDIN_FILENO, fd)) {
        error = "cannot copy standard input to a temporary file: " + ErrnoText();
        ::close(fd);
        return false;
    }
    input.fd = fd;
    input.ownsFd = true;
    return true;
}

void CloseConversionInput(ConversionInput& input) {
    if (input.ownsFd && input.fd >= 0) ::close(input.fd);
    input = ConversionInput{};
}

bool OpenConversionOutput(const std::string& path, ConversionOutput& output, std::string& error) {
    if (path == "-") {
        if (::isatty(STDOUT_FILENO)) {
            error = "refusing to write WAV data to a terminal; redirect standard output or name a file";
            return false;
        }
        output.fd = STDOUT_FILENO;
        return true;
    }
    std::string target = path;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            error = "is a directory";
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            output.fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            if (output.fd < 0) {
                error = "cannot open: " + ErrnoText();
                return false;
            }
            output.ownsFd = true;
            return true;
        }
        // Through a symbolic link the file it names is replaced, not the link.
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved) != nullptr) target = resolved;
    }
    std::string temp = DirectoryOf(target) + "/." + BaseName(target) + ".quarvel-XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        error = "cannot create a file in " + DirectoryOf(target) + ": " + ErrnoText();
        return false;
    }
    // mkstemp makes the file private; give it the mode a new file would get.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    output.fd = fd;
    output.ownsFd = true;
    output.finalPath = target;
    output.tempPath = temp;
    TrackTemp(temp);
    return true;
}

bool CommitConversionOutput(ConversionOutput& output, std::string& error) {
    bool ok = true;
    if (output.ownsFd && ::close(output.fd) != 0) {
        error = "cannot write: " + ErrnoText();
        ok = false;
    }
    output.fd = -1;
    output.ownsFd = false;
    if (!output.tempPath.empty()) {
        if (ok && ::rename(output.tempPath.c_str(), output.finalPath.c_str()) != 0) {
            error = "cannot create: " + ErrnoText();
            ok = false;
        }
        if (!ok) ::unlink(output.tempPath.c_str());
        ForgetTemp();
        output.tempPath.clear();
    }
    return ok;
}

void DiscardConversionOutput(ConversionOutput& output) {
    if (output.ownsFd && output.fd >= 0) ::close(output.fd);
    if (!output.tempPath.empty()) ::unlink(output.tempPath.c_str());
    ForgetTemp();
    output = ConversionOutput{};
}

bool SameFile(int fd, const std::string& path) {
    struct stat sa, sb;
    return ::fstat(fd, &sa) == 0 && ::stat(path.c_str(), &sb) == 0 && S_ISREG(sa.st_mode) && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace quarvel::cli
