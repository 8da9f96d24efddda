// SPDX-License-Identifier: BSD-2-Clause
// The playback road's duration estimate for hosts: what the duration query
// of the playback exports says, without their settings step or shared state.
#include "platform/files.h"
#include "playback/wide_arithmetic.h"
#include "quarvel/decoder.h"
#include "stream/stream_estimate.h"

using namespace quarvel;

extern "C" QUARVEL_API int quarvel_estimate_duration_memory(const void* data, size_t bytes, uint32_t* duration_ms) {
    if (duration_ms == nullptr || (data == nullptr && bytes != 0)) return QUARVEL_ERROR_ARGUMENT;
    MemorySource m{static_cast<const uint8_t*>(data), bytes};
    const StreamMeasure measure = MeasureStream(ReadMemorySource, &m, m.length);
    *duration_ms = DurationMs(measure.bytes, measure.bitRate);
    return QUARVEL_OK;
}

extern "C" QUARVEL_API int quarvel_estimate_duration_file(const char* path, uint32_t* duration_ms) {
    if (path == nullptr || duration_ms == nullptr) return QUARVEL_ERROR_ARGUMENT;
    int fd = FileOpen(path, 0);
    if (fd == kInvalidFile) return QUARVEL_ERROR_IO;
    const int64_t length = FileLength(fd);
    if (length >= 0) {
        const StreamMeasure measure = MeasureStream(FileReadAtContext, &fd, static_cast<uint64_t>(length));
        *duration_ms = DurationMs(measure.bytes, measure.bitRate);
    }
    FileClose(fd);
    return length < 0 ? QUARVEL_ERROR_IO : QUARVEL_OK;
}
