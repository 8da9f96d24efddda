#include "wave_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quarvel::cli {
namespace {

void Put32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void Put16(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

constexpr uint32_t kRiffBeyondData = kWaveHeaderBytes - 8;

}  // namespace

void MakeWaveHeader(uint8_t* h, uint32_t channels, uint32_t rate, uint32_t dataBytes) {
    std::memcpy(h, "RIFF", 4);
    Put32(h + 4, dataBytes == kUnknownWaveSize ? kUnknownWaveSize : dataBytes + kRiffBeyondData);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 16);
    Put16(h + 20, 1);  // PCM
    Put16(h + 22, channels);
    Put32(h + 24, rate);
    Put32(h + 28, rate * channels * 2);
    Put16(h + 32, channels * 2);
    Put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    Put32(h + 40, dataBytes);
}

bool FixWaveSizes(int fd, int64_t headerStart, uint64_t dataBytes) {
    const uint32_t data = static_cast<uint32_t>(
        dataBytes < kUnknownWaveSize - kRiffBeyondData ? dataBytes : kUnknownWaveSize - kRiffBeyondData);
    uint8_t riff[4], size[4];
    Put32(riff, data + kRiffBeyondData);
    Put32(size, data);
    return ::pwrite(fd, riff, 4, headerStart + 4) == 4 && ::pwrite(fd, size, 4, headerStart + 40) == 4;
}

bool WriteAll(int fd, const void* bytes, uint64_t count) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        const ssize_t put = ::write(fd, p, count);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        p += put;
        count -= static_cast<uint64_t>(put);
    }
    return true;
}

}  // namespace quarvel::cli
