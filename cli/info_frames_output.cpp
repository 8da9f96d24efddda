// SPDX-License-Identifier: BSD-2-Clause
// The per-frame lines' output: large writes, and numbers and words put
// straight into them.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "info_frames.h"

namespace quarvel::cli {

void OutputBuffer::Put(const char* text, size_t bytes) {
    if (bytes <= kRoom) {
        char* at = Reserve(bytes);
        std::memcpy(at, text, bytes);
        Commit(at + bytes);
        return;
    }
    // Too long to gather: straight out, after what was gathered.
    Flush();
    for (size_t at = 0; at < bytes && !failed_;) {
        const ssize_t n = ::write(fd_, text + at, bytes - at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failed_ = true;
        at += n > 0 ? static_cast<size_t>(n) : 0;
    }
}

bool OutputBuffer::Flush() {
    for (size_t at = 0; at < used_ && !failed_;) {
        const ssize_t n = ::write(fd_, buffer_ + at, used_ - at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failed_ = true;
        at += n > 0 ? static_cast<size_t>(n) : 0;
    }
    used_ = 0;
    return !failed_;
}

namespace {

// "00" to "99", two characters at a time.
constexpr auto kPairs = [] {
    struct {
        char c[200];
    } pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs.c[2 * i] = static_cast<char>('0' + i / 10);
        pairs.c[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

int DigitCount(uint64_t value) {
    int n = 1;
    for (; value >= 100; value /= 100) n += 2;
    return n + (value >= 10);
}

}  // namespace

char* Digits(char* at, uint64_t value) {
    char* end = at + DigitCount(value);
    char* p = end;
    for (; value >= 100; value /= 100) {
        p -= 2;
        std::memcpy(p, kPairs.c + 2 * (value % 100), 2);
    }
    if (value >= 10) {
        p -= 2;
        std::memcpy(p, kPairs.c + 2 * value, 2);
    } else {
        *--p = static_cast<char>('0' + value);
    }
    return end;
}

char* DigitsRight(char* at, uint64_t value, int width) {
    for (int n = DigitCount(value); n < width; ++n) *at++ = ' ';
    return Digits(at, value);
}

char* CrcText(char* at, int32_t crc) {
    switch (crc) {
        case QUARVEL_FRAME_CRC_OK:
            return Text(at, "ok");
        case QUARVEL_FRAME_CRC_FAILED:
            return Text(at, "failed");
        case QUARVEL_FRAME_CRC_UNCHECKED:
            return Text(at, "unchecked");
        default:
            return Text(at, "none");
    }
}

}  // namespace quarvel::cli
