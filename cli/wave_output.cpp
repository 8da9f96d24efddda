// SPDX-License-Identifier: BSD-2-Clause
#include "wave_output.h"

#include <unistd.h>

#include <cstring>

namespace quarvel::cli {

bool WriteWaveHeaderFor(int fd, int in, const quarvel_stream_info& info, uint64_t dataBytes, uint64_t* headerBytes) {
    // A single conversion writes its first header for the estimate, with
    // room to become RF64 when that comes near the RIFF limit, and at the
    // end the header of the size it wrote: with that room, or with it added
    // after all when the size outgrew the plain header.
    uint64_t estimate = 0;
    quarvel_estimate_pcm_bytes(in, &info, &estimate);
    uint8_t header[QUARVEL_WAVE_HEADER_MAX];
    size_t plain = 0, first = 0, bytes = 0;
    quarvel_wave_header(&info, 0, 0, header, sizeof header, &plain);
    quarvel_wave_header(&info, estimate, QUARVEL_WAVE_ROOM_IF_NEAR, header, sizeof header, &first);
    quarvel_wave_header(&info, dataBytes, QUARVEL_WAVE_ROOM, header, sizeof header, &bytes);
    if (first == plain && std::memcmp(header, "RF64", 4) != 0)
        quarvel_wave_header(&info, dataBytes, 0, header, sizeof header, &bytes);
    *headerBytes = bytes;
    return ::pwrite(fd, header, bytes, 0) == static_cast<ssize_t>(bytes);
}

}  // namespace quarvel::cli
