// SPDX-License-Identifier: BSD-2-Clause
// The exports of quarvel/decoder.h: the argument checks; the work is
// src/decoding's.
#include "decoding/decoder_handle.h"
#include "decoding/stream_scan.h"
#include "quarvel/decoder.h"

using namespace quarvel;

extern "C" QUARVEL_DECODER_API void quarvel_options_init(quarvel_options* options) {
    if (options != nullptr) *options = DefaultOptions();
}

extern "C" QUARVEL_DECODER_API int quarvel_decoder_create(const quarvel_options* options, quarvel_decoder** decoder) {
    if (decoder == nullptr) return QUARVEL_ERROR_ARGUMENT;
    *decoder = nullptr;
    if (options != nullptr && options->struct_size < sizeof(quarvel_options)) return QUARVEL_ERROR_ARGUMENT;
    return CreateHandle(options, decoder);
}

extern "C" QUARVEL_DECODER_API void quarvel_decoder_destroy(quarvel_decoder* decoder) { delete decoder; }

extern "C" QUARVEL_DECODER_API int quarvel_decoder_feed(quarvel_decoder* d, const void* data, size_t bytes,
                                                        size_t* taken) {
    if (taken != nullptr) *taken = 0;
    if (d == nullptr || taken == nullptr || (data == nullptr && bytes != 0)) return QUARVEL_ERROR_ARGUMENT;
    return HandleFeed(d, data, bytes, taken);
}

extern "C" QUARVEL_DECODER_API int quarvel_decoder_finish(quarvel_decoder* d) {
    return d == nullptr ? QUARVEL_ERROR_ARGUMENT : HandleFinish(d);
}

extern "C" QUARVEL_DECODER_API int quarvel_decoder_read(quarvel_decoder* d, void* pcm, size_t capacity,
                                                        size_t* written) {
    if (written != nullptr) *written = 0;
    if (d == nullptr || written == nullptr || (pcm == nullptr && capacity != 0)) return QUARVEL_ERROR_ARGUMENT;
    return HandleRead(d, pcm, capacity, written);
}

extern "C" QUARVEL_DECODER_API int quarvel_decoder_restart(quarvel_decoder* d, uint32_t dropFrames) {
    if (d == nullptr) return QUARVEL_ERROR_ARGUMENT;
    RestartHandle(*d, dropFrames, kUnknownOffset);
    return QUARVEL_OK;
}

extern "C" QUARVEL_DECODER_API int quarvel_decoder_stream_info(const quarvel_decoder* d, quarvel_stream_info* info) {
    if (d == nullptr || info == nullptr || info->struct_size < sizeof(quarvel_stream_info))
        return QUARVEL_ERROR_ARGUMENT;
    return HandleStreamInfo(d, info);
}

extern "C" QUARVEL_DECODER_API int quarvel_decoder_counters(const quarvel_decoder* d, quarvel_counters* counters) {
    if (d == nullptr || counters == nullptr || counters->struct_size < sizeof(quarvel_counters))
        return QUARVEL_ERROR_ARGUMENT;
    return HandleCounters(d, counters);
}

extern "C" QUARVEL_DECODER_API const char* quarvel_decoder_error_text(const quarvel_decoder* d) {
    return d == nullptr ? "" : HandleErrorText(d);
}

extern "C" QUARVEL_DECODER_API int quarvel_decoder_seek(quarvel_decoder* d, const uint64_t* frame_offsets,
                                                        uint64_t frames, uint64_t frame, uint64_t* feed_from) {
    if (d == nullptr || frame_offsets == nullptr || feed_from == nullptr || frame >= frames)
        return QUARVEL_ERROR_ARGUMENT;
    return SeekHandle(d, frame_offsets, frame, feed_from);
}

// The scan's record is checked before the source is opened: a call with
// both wrong says that its arguments are.
extern "C" QUARVEL_DECODER_API int quarvel_scan_memory(const void* data, size_t bytes, quarvel_scan* scan,
                                                       uint64_t* frame_offsets, size_t offsets_capacity) {
    if (data == nullptr && bytes != 0) return QUARVEL_ERROR_ARGUMENT;
    if (scan == nullptr || scan->struct_size < sizeof(quarvel_scan)) return QUARVEL_ERROR_ARGUMENT;
    return ScanMemory(data, bytes, scan, frame_offsets, offsets_capacity);
}

extern "C" QUARVEL_DECODER_API int quarvel_scan_file(const char* path, quarvel_scan* scan, uint64_t* frame_offsets,
                                                     size_t offsets_capacity) {
    if (path == nullptr) return QUARVEL_ERROR_ARGUMENT;
    if (scan == nullptr || scan->struct_size < sizeof(quarvel_scan)) return QUARVEL_ERROR_ARGUMENT;
    return ScanFile(path, scan, frame_offsets, offsets_capacity);
}

extern "C" QUARVEL_DECODER_API int quarvel_scanner_create(quarvel_scanner** scanner) {
    if (scanner == nullptr) return QUARVEL_ERROR_ARGUMENT;
    *scanner = nullptr;
    return CreateScanner(scanner);
}

extern "C" QUARVEL_DECODER_API void quarvel_scanner_destroy(quarvel_scanner* scanner) {
    if (scanner != nullptr) DestroyScanner(scanner);
}

extern "C" QUARVEL_DECODER_API int quarvel_scanner_feed(quarvel_scanner* s, const void* data, size_t bytes) {
    if (s == nullptr || (data == nullptr && bytes != 0)) return QUARVEL_ERROR_ARGUMENT;
    return ScannerFeed(s, data, bytes);
}

extern "C" QUARVEL_DECODER_API int quarvel_scanner_finish(quarvel_scanner* s, quarvel_scan* scan, uint8_t header[4]) {
    if (s == nullptr || scan == nullptr || scan->struct_size < sizeof(quarvel_scan)) return QUARVEL_ERROR_ARGUMENT;
    return ScannerFinish(s, scan, header);
}

extern "C" QUARVEL_DECODER_API int quarvel_scanner_stream_info(const quarvel_scanner* s, quarvel_stream_info* info) {
    if (s == nullptr) return QUARVEL_ERROR_ARGUMENT;
    return quarvel_decoder_stream_info(s->decoder, info);
}

extern "C" QUARVEL_DECODER_API const char* quarvel_scanner_error_text(const quarvel_scanner* s) {
    return s == nullptr ? "" : HandleErrorText(s->decoder);
}
