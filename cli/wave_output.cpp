// SPDX-License-Identifier: BSD-2-Clause
#include "wave_output.h"

#include <unistd.h>

#include <cstring>

namespace quarvel::cli {
namespace {

uint64_t Le(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

void PutLe(uint8_t* p, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The library's header of `flags` with `chunks` put in before its data
// chunk, which it ends with, and the RIFF size grown by them: in ds64
// for RF64; "to the end" stays so, and a size they push past 32 bits
// says "to the end" too.
std::vector<uint8_t> HeaderWith(const quarvel_stream_info& info, uint64_t dataBytes, int flags,
                                const std::vector<uint8_t>& chunks) {
    std::vector<uint8_t> header(QUARVEL_WAVE_HEADER_MAX);
    size_t bytes = 0;
    quarvel_wave_header(&info, dataBytes, flags, header.data(), header.size(), &bytes);
    header.resize(bytes);
    if (chunks.empty() || bytes < 20) return header;
    header.insert(header.end() - 8, chunks.begin(), chunks.end());
    const uint64_t riff = Le(header.data() + 4, 4);
    if (std::memcmp(header.data(), "RF64", 4) == 0) {
        PutLe(header.data() + 20, Le(header.data() + 20, 8) + chunks.size(), 8);
    } else if (riff != 0xFFFFFFFFu) {
        const uint64_t grown = riff + chunks.size();
        PutLe(header.data() + 4, grown < 0xFFFFFFFFu ? grown : 0xFFFFFFFFu, 4);
    }
    return header;
}

}  // namespace

bool FirstWaveHeader(int in, const quarvel_stream_info& info, const std::vector<uint8_t>& chunks,
                     std::vector<uint8_t>& header) {
    uint64_t estimate = 0;
    quarvel_estimate_pcm_bytes(in, &info, &estimate);
    const size_t plain = HeaderWith(info, 0, 0, chunks).size();
    header = HeaderWith(info, estimate, QUARVEL_WAVE_ROOM_IF_NEAR, chunks);
    return header.size() > plain;
}

std::vector<uint8_t> FinalWaveHeader(const quarvel_stream_info& info, uint64_t dataBytes, bool room,
                                     const std::vector<uint8_t>& chunks) {
    std::vector<uint8_t> header = HeaderWith(info, dataBytes, QUARVEL_WAVE_ROOM, chunks);
    if (!room && std::memcmp(header.data(), "RF64", 4) != 0) header = HeaderWith(info, dataBytes, 0, chunks);
    return header;
}

std::vector<uint8_t> StreamingWaveHeader(const quarvel_stream_info& info, const std::vector<uint8_t>& chunks) {
    return HeaderWith(info, 0, QUARVEL_WAVE_STREAMING, chunks);
}

bool WriteWaveHeaderFor(int fd, int in, const quarvel_stream_info& info, uint64_t dataBytes,
                        const std::vector<uint8_t>& chunks, uint64_t* headerBytes) {
    std::vector<uint8_t> first;
    const bool room = FirstWaveHeader(in, info, chunks, first);
    const std::vector<uint8_t> header = FinalWaveHeader(info, dataBytes, room, chunks);
    *headerBytes = header.size();
    return ::pwrite(fd, header.data(), header.size(), 0) == static_cast<ssize_t>(header.size());
}

}  // namespace quarvel::cli
