// SPDX-License-Identifier: BSD-2-Clause
// The one place the batch conversion reaches into the library for its WAV
// header: the header the single-file conversion writes, made the same way.
#include "wave_output.h"

#include <unistd.h>

#include "api/frame_estimate.h"
#include "api/wave_writer.h"

namespace quarvel::cli {

bool WriteWaveHeaderFor(int fd, const quarvel_stream_info& info, uint64_t streamBytes, uint64_t dataBytes,
                        uint64_t* headerBytes) {
    // The single-file conversion picks the shape from an estimate of the
    // frames and states the sizes it wrote at the end; both are known here.
    uint64_t frames = EstimateFrameCount(info.free_format ? 0 : info.bit_rate, info.sample_rate,
                                         static_cast<uint32_t>(streamBytes > 0xFFFFFFFF ? 0xFFFFFFFF : streamBytes));
    if (streamBytes > 0xFFFFFFFF) frames = frames * streamBytes / 0xFFFFFFFF;
    if (::lseek(fd, 0, SEEK_SET) != 0) return false;
    WaveWriter writer;
    if (!WaveBegin(writer, fd, static_cast<uint8_t>(info.format), static_cast<uint16_t>(info.output_channels),
                   info.output_rate, frames * info.frame_bytes))
        return false;
    const off_t start = ::lseek(fd, 0, SEEK_CUR);
    writer.dataBytes = dataBytes;
    if (start < 0 || !WaveFinish(writer)) return false;
    *headerBytes = static_cast<uint64_t>(start);
    return true;
}

}  // namespace quarvel::cli
