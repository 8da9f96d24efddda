// SPDX-License-Identifier: BSD-2-Clause
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quarvel {

int FileOpen(const char* path, int style) {
    if (path == nullptr) return kInvalidFile;
    int flags = O_CLOEXEC;
    switch (style & 3) {
        case 0:
            flags |= O_RDONLY;
            break;
        case 1:
            flags |= O_WRONLY;
            break;
        default:
            flags |= O_RDWR;
            break;
    }
    // Opening a FIFO without a writer would wait for one; open without
    // waiting and read blocking from then on.
    int fd;
    do {
        fd = ::open(path, flags | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return kInvalidFile;
    int status = ::fcntl(fd, F_GETFL);
    if (status != -1) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    // A directory opens on POSIX but is no file to read.
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return kInvalidFile;
    }
    return fd;
}

namespace {
int readsUntilFailure = -1;
}  // namespace

void FileReadFailAt(int n) { readsUntilFailure = n; }

int32_t FileRead(int handle, void* buffer, uint32_t count) {
    if (readsUntilFailure >= 0 && readsUntilFailure-- == 0) return -1;
    if (handle < 0 || (buffer == nullptr && count != 0) || count > INT32_MAX) return -1;
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        ssize_t got = ::read(handle, out + done, count - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        done += static_cast<uint32_t>(got);
    }
    return static_cast<int32_t>(done);
}

int32_t FileWrite(int handle, const void* buffer, uint32_t count) {
    if (handle < 0 || (buffer == nullptr && count != 0) || count > INT32_MAX) return -1;
    const auto* in = static_cast<const uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        ssize_t put = ::write(handle, in + done, count - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (put == 0) return -1;
        done += static_cast<uint32_t>(put);
    }
    return static_cast<int32_t>(done);
}

int64_t FileSeek(int handle, int64_t offset, int origin) {
    if (handle < 0) return -1;
    int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    off_t at = ::lseek(handle, static_cast<off_t>(offset), whence);
    return at < 0 ? -1 : static_cast<int64_t>(at);
}

int64_t FileLength(int handle) {
    if (handle < 0) return -1;
    struct stat st;
    if (::fstat(handle, &st) != 0) return -1;
    if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) return static_cast<int64_t>(st.st_size);
    return 0;  // pipes and terminals have no length
}

int64_t FileStoredEnd(int handle, int64_t length) {
    // Data and holes alternate; the end is the start of a hole that reaches
    // the end of the file, or the offset where no data follows any more.
    off_t at = 0;
    while (at < length) {
        const off_t data = ::lseek(handle, at, SEEK_DATA);
        if (data < 0) return errno == ENXIO ? static_cast<int64_t>(at) : length;
        const off_t hole = ::lseek(handle, data, SEEK_HOLE);
        if (hole < 0) return length;
        if (hole >= length) return length;
        at = hole;
    }
    return length;
}

int FileClose(int handle) {
    if (handle < 0) return -1;
    return ::close(handle) == 0 ? 0 : -1;
}

int32_t FileReadAt(int handle, uint64_t offset, void* buffer, uint32_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = ::pread(handle, out + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<uint32_t>(n);
    }
    return static_cast<int32_t>(done);
}

int32_t FileReadAtContext(void* context, uint64_t offset, uint8_t* buffer, uint32_t count) {
    return FileReadAt(*static_cast<int*>(context), offset, buffer, count);
}

}  // namespace quarvel
