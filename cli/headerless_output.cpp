// SPDX-License-Identifier: BSD-2-Clause
#include "headerless_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "api/wave_header.h"

namespace quarvel::cli {
namespace {

bool WriteAll(int fd, const uint8_t* bytes, size_t count) {
    while (count > 0) {
        ssize_t put = ::write(fd, bytes, count);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes += put;
        count -= static_cast<size_t>(put);
    }
    return true;
}

// Copies everything after the header from `pipeFd` to `outFd`, to the end.
void PassPcm(int pipeFd, int outFd, bool& writeFailed) {
    uint8_t buffer[65536];
    uint64_t seen = 0;
    for (;;) {
        ssize_t got = ::read(pipeFd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        uint64_t before = seen;
        seen += static_cast<uint64_t>(got);
        if (writeFailed || seen <= kWaveHeaderBytes) continue;
        size_t skip = before >= kWaveHeaderBytes ? 0 : static_cast<size_t>(kWaveHeaderBytes - before);
        if (!WriteAll(outFd, buffer + skip, static_cast<size_t>(got) - skip)) writeFailed = true;
    }
}

}  // namespace

int16_t ConvertWithoutHeader(int outFd, const std::function<int16_t(int wavFd)>& convert, bool& writeFailed) {
    writeFailed = false;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        writeFailed = true;
        return 0;
    }
    std::thread reader(PassPcm, ends[0], outFd, std::ref(writeFailed));
    // Through a pipe the library writes the header once, with estimated
    // sizes, and then the PCM: exactly what a seekable WAV file holds after
    // its header.
    int16_t result = convert(ends[1]);
    ::close(ends[1]);
    reader.join();
    ::close(ends[0]);
    return result;
}

}  // namespace quarvel::cli
