// SPDX-License-Identifier: BSD-2-Clause
#include "pcm_checksum.h"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#if QUARVEL_HAVE_LIBMD
#include <md5.h>
#include <sha2.h>
#endif

namespace quarvel::cli {
namespace {

constexpr size_t kChunk = 1 << 20;

[[maybe_unused]] std::string Hex(const uint8_t* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string hex(2 * n, '0');
    for (size_t i = 0; i < n; ++i) {
        hex[2 * i] = digits[bytes[i] >> 4];
        hex[2 * i + 1] = digits[bytes[i] & 15];
    }
    return hex;
}

// Feeds bytes [from, from + limit) of `fd` to `update`, in chunks.
template <typename Update>
[[maybe_unused]] bool ReadRange(int fd, uint64_t from, uint64_t limit, Update update, std::string& error) {
    std::vector<uint8_t> buffer(kChunk);
    for (uint64_t at = from; at - from < limit;) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(kChunk, limit - (at - from)));
        const ssize_t got = ::pread(fd, buffer.data(), want, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = std::string("cannot read: ") + std::strerror(errno);
            return false;
        }
        if (got == 0) break;
        update(buffer.data(), static_cast<size_t>(got));
        at += static_cast<uint64_t>(got);
    }
    return true;
}

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint64_t Le64(const uint8_t* p) { return Le32(p) | static_cast<uint64_t>(Le32(p + 4)) << 32; }

// Where a WAV file's PCM lies; false when `fd` holds no RIFF/RF64 WAVE with a data chunk.
bool FindData(int fd, uint64_t& start, uint64_t& bytes) {
    uint8_t head[12];
    if (::pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) return false;
    const bool rf64 = std::memcmp(head, "RF64", 4) == 0;
    if ((!rf64 && std::memcmp(head, "RIFF", 4) != 0) || std::memcmp(head + 8, "WAVE", 4) != 0) return false;
    uint64_t ds64Data = 0;
    // The chunks before the data are small: the walk gives up past 1 MB.
    for (uint64_t at = 12; at < (1u << 20);) {
        uint8_t chunk[8 + 28];
        const ssize_t got = ::pread(fd, chunk, sizeof chunk, static_cast<off_t>(at));
        if (got < 8) return false;
        const uint32_t size = Le32(chunk + 4);
        if (std::memcmp(chunk, "ds64", 4) == 0 && got >= 8 + 16) ds64Data = Le64(chunk + 8 + 8);
        if (std::memcmp(chunk, "data", 4) == 0) {
            start = at + 8;
            bytes = rf64 && size == 0xFFFFFFFFu ? ds64Data : size;
            return true;
        }
        at += 8 + static_cast<uint64_t>(size) + (size & 1);
    }
    return false;
}

}  // namespace

#if QUARVEL_HAVE_LIBMD

bool PcmChecksums() { return true; }

namespace {

bool Md5OfRange(int fd, uint64_t from, uint64_t bytes, std::string& hex, std::string& error) {
    MD5_CTX md5;
    MD5Init(&md5);
    if (!ReadRange(
            fd, from, bytes, [&](const uint8_t* p, size_t n) { MD5Update(&md5, p, n); }, error))
        return false;
    uint8_t digest[MD5_DIGEST_LENGTH];
    MD5Final(digest, &md5);
    hex = Hex(digest, sizeof digest);
    return true;
}

}  // namespace

bool Md5OfFileFrom(int fd, uint64_t from, std::string& hex, std::string& error) {
    return Md5OfRange(fd, from, UINT64_MAX - from, hex, error);
}

bool WavePcmMd5(int fd, std::string& hex, std::string& error) {
    uint64_t start = 0, bytes = 0;
    if (!FindData(fd, start, bytes)) {
        error = "no WAV data chunk";
        return false;
    }
    return Md5OfRange(fd, start, bytes, hex, error);
}

bool Sha256OfFile(int fd, std::string& hex, std::string& error) {
    SHA2_CTX sha;
    SHA256Init(&sha);
    if (!ReadRange(
            fd, 0, UINT64_MAX, [&](const uint8_t* p, size_t n) { SHA256Update(&sha, p, n); }, error))
        return false;
    uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256Final(digest, &sha);
    hex = Hex(digest, sizeof digest);
    return true;
}

#else

bool PcmChecksums() { return false; }

bool Md5OfFileFrom(int, uint64_t, std::string& hex, std::string&) {
    hex.clear();
    return true;
}

bool WavePcmMd5(int fd, std::string& hex, std::string& error) {
    uint64_t start = 0, bytes = 0;
    hex.clear();
    if (FindData(fd, start, bytes)) return true;
    error = "no WAV data chunk";
    return false;
}

bool Sha256OfFile(int, std::string& hex, std::string&) {
    hex.clear();
    return true;
}

#endif

}  // namespace quarvel::cli
