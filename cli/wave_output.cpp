// SPDX-License-Identifier: BSD-2-Clause
#include "wave_output.h"

#include <unistd.h>

#include <cstring>

namespace quarvel::cli {

bool FirstWaveHeader(int in, const quarvel_stream_info& info, uint8_t* header, size_t* bytes) {
    uint64_t estimate = 0;
    quarvel_estimate_pcm_bytes(in, &info, &estimate);
    size_t plain = 0;
    quarvel_wave_header(&info, 0, 0, header, QUARVEL_WAVE_HEADER_MAX, &plain);
    quarvel_wave_header(&info, estimate, QUARVEL_WAVE_ROOM_IF_NEAR, header, QUARVEL_WAVE_HEADER_MAX, bytes);
    return *bytes > plain;
}

size_t FinalWaveHeader(const quarvel_stream_info& info, uint64_t dataBytes, bool room, uint8_t* header) {
    size_t bytes = 0;
    quarvel_wave_header(&info, dataBytes, QUARVEL_WAVE_ROOM, header, QUARVEL_WAVE_HEADER_MAX, &bytes);
    if (!room && std::memcmp(header, "RF64", 4) != 0)
        quarvel_wave_header(&info, dataBytes, 0, header, QUARVEL_WAVE_HEADER_MAX, &bytes);
    return bytes;
}

bool WriteWaveHeaderFor(int fd, int in, const quarvel_stream_info& info, uint64_t dataBytes, uint64_t* headerBytes) {
    uint8_t header[QUARVEL_WAVE_HEADER_MAX];
    size_t first = 0;
    const bool room = FirstWaveHeader(in, info, header, &first);
    const size_t bytes = FinalWaveHeader(info, dataBytes, room, header);
    *headerBytes = bytes;
    return ::pwrite(fd, header, bytes, 0) == static_cast<ssize_t>(bytes);
}

}  // namespace quarvel::cli
