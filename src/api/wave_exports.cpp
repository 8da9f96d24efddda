// SPDX-License-Identifier: BSD-2-Clause
// The WAV header of a decoder's PCM for hosts, and the conversion's estimate
// of how much PCM a file gives, so that a host's file can be sized as the
// library's own conversion sizes it.
#include <algorithm>
#include <cstring>

#include "api/versioned_record.h"
#include "decoding/frame_estimate.h"
#include "platform/files.h"
#include "quarvel/decoder.h"
#include "stream/container.h"
#include "wave/wave_writer.h"

using namespace quarvel;

extern "C" QUARVEL_API int quarvel_wave_header(const quarvel_stream_info* given, uint64_t data_bytes, int flags,
                                               void* out, size_t capacity, size_t* written) {
    if (written != nullptr) *written = 0;
    constexpr int kKnownFlags = QUARVEL_WAVE_STREAMING | QUARVEL_WAVE_ROOM | QUARVEL_WAVE_ROOM_IF_NEAR;
    quarvel_stream_info info{};
    PcmFormat format = kPcmS16;
    if (given == nullptr || written == nullptr || !ReadRecord(*given, kStreamInfoSizes, info) ||
        (out == nullptr && capacity != 0) || (flags & ~kKnownFlags) != 0 || !ChoiceFrom(info.format, format) ||
        info.output_channels < 1 || info.output_channels > 2)
        return QUARVEL_ERROR_ARGUMENT;
    const auto channels = static_cast<uint16_t>(info.output_channels);
    const uint32_t rate = info.output_rate;
    WaveShape shape = kWaveRiff;
    if ((flags & QUARVEL_WAVE_STREAMING) != 0)
        shape = kWaveRiffUnsized;
    else if ((flags & QUARVEL_WAVE_ROOM) != 0 ||
             ((flags & QUARVEL_WAVE_ROOM_IF_NEAR) != 0 && WaveNearThreshold(format, channels, rate, data_bytes)))
        shape = RoomShape(format, channels, rate, data_bytes);
    const WaveHeaderBytes header = MakeWaveHeader(format, channels, rate, shape, data_bytes);
    *written = header.size;
    if (capacity < header.size) return QUARVEL_ERROR_ARGUMENT;
    std::memcpy(out, header.bytes, header.size);
    return QUARVEL_OK;
}

extern "C" QUARVEL_API int quarvel_estimate_pcm_bytes(int fd, const quarvel_stream_info* given, uint64_t* bytes) {
    if (bytes != nullptr) *bytes = 0;
    quarvel_stream_info info{};
    if (given == nullptr || bytes == nullptr || !ReadRecord(*given, kStreamInfoSizes, info))
        return QUARVEL_ERROR_ARGUMENT;
    const int64_t length = FileLength(fd);
    if (length < 0) return QUARVEL_ERROR_IO;
    if (length == 0) return QUARVEL_OK;
    int file = fd;
    const StreamExtent e = FindStreamExtent(FileReadAtContext, &file, static_cast<uint64_t>(length));
    // The conversion's estimate: the table's bit rate (none for free format)
    // over the stream's bytes, in 32 bits and scaled beyond them.
    const uint64_t streamBytes = e.end > e.start ? e.end - e.start : 0;
    const uint32_t bitRate = info.free_format ? 0 : info.bit_rate;
    uint64_t frames = EstimateFrameCount(bitRate, info.sample_rate,
                                         static_cast<uint32_t>(std::min<uint64_t>(streamBytes, 0xFFFFFFFF)));
    if (streamBytes > 0xFFFFFFFF) frames = frames * streamBytes / 0xFFFFFFFF;
    *bytes = frames * info.frame_bytes;
    return QUARVEL_OK;
}
