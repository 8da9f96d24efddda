// SPDX-License-Identifier: BSD-2-Clause
// The exports of quarvel/decoder.h: the argument checks; the work is
// src/decoding's.
#include <algorithm>
#include <cstring>

#include "api/versioned_record.h"
#include "decoding/decoder_handle.h"
#include "decoding/stream_scan.h"
#include "quarvel/decoder.h"

using namespace quarvel;

extern "C" QUARVEL_API int quarvel_options_init_sized(quarvel_options* options, size_t size) {
    if (options == nullptr || size < kOptionsSizes.first || size > UINT32_MAX) return QUARVEL_ERROR_ARGUMENT;
    const quarvel_options o = DefaultOptions();
    std::memcpy(options, &o, std::min<size_t>(size, kOptionsSizes.known));
    if (size > kOptionsSizes.known)
        std::memset(reinterpret_cast<uint8_t*>(options) + kOptionsSizes.known, 0, size - kOptionsSizes.known);
    options->struct_size = static_cast<uint32_t>(size);
    return QUARVEL_OK;
}

// Hosts built against the first header call this one with a record of the
// first layout.
extern "C" QUARVEL_API void(quarvel_options_init)(quarvel_options* options) {
    quarvel_options_init_sized(options, kOptionsSizes.first);
}

namespace {

// The caller's options over the defaults; false when the record is too
// small or asks for what this library does not know.
bool ReadOptions(const quarvel_options* options, quarvel_options& o) {
    o = DefaultOptions();
    if (options == nullptr) return true;
    if (!ReadRecord(*options, kOptionsSizes, o) || !UnknownFieldsZero(*options, kOptionsSizes.known)) return false;
    // A record that ends inside a field leaves that field at its default.
    if (options->struct_size < QUARVEL_FIELD_END(quarvel_options, on_frame)) o.on_frame = nullptr;
    if (options->struct_size < QUARVEL_FIELD_END(quarvel_options, frame_context)) o.frame_context = nullptr;
    return true;
}

}  // namespace

extern "C" QUARVEL_API int quarvel_decoder_create(const quarvel_options* options, quarvel_decoder** decoder) {
    if (decoder == nullptr) return QUARVEL_ERROR_ARGUMENT;
    *decoder = nullptr;
    quarvel_options o;
    if (!ReadOptions(options, o)) return QUARVEL_ERROR_ARGUMENT;
    return CreateHandle(&o, decoder);
}

extern "C" QUARVEL_API size_t quarvel_decoder_size(const quarvel_options* options) {
    quarvel_options o;
    return ReadOptions(options, o) ? HandleMemoryBytes(o) : 0;
}

extern "C" QUARVEL_API int quarvel_decoder_init(void* memory, size_t bytes, const quarvel_options* options,
                                                quarvel_decoder** decoder) {
    if (decoder == nullptr) return QUARVEL_ERROR_ARGUMENT;
    *decoder = nullptr;
    quarvel_options o;
    if (memory == nullptr || !ReadOptions(options, o)) return QUARVEL_ERROR_ARGUMENT;
    return InitHandle(memory, bytes, &o, decoder);
}

// A decoder in the caller's memory holds nothing else: that memory is the
// caller's to free.
extern "C" QUARVEL_API void quarvel_decoder_destroy(quarvel_decoder* decoder) {
    if (decoder != nullptr && !decoder->callerMemory) delete decoder;
}

extern "C" QUARVEL_API int quarvel_decoder_feed(quarvel_decoder* d, const void* data, size_t bytes, size_t* taken) {
    if (taken != nullptr) *taken = 0;
    if (d == nullptr || taken == nullptr || (data == nullptr && bytes != 0)) return QUARVEL_ERROR_ARGUMENT;
    return HandleFeed(d, data, bytes, taken);
}

extern "C" QUARVEL_API int quarvel_decoder_finish(quarvel_decoder* d) {
    return d == nullptr ? QUARVEL_ERROR_ARGUMENT : HandleFinish(d);
}

extern "C" QUARVEL_API int quarvel_decoder_read(quarvel_decoder* d, void* pcm, size_t capacity, size_t* written) {
    if (written != nullptr) *written = 0;
    if (d == nullptr || written == nullptr || (pcm == nullptr && capacity != 0)) return QUARVEL_ERROR_ARGUMENT;
    return HandleRead(d, pcm, capacity, written);
}

extern "C" QUARVEL_API int quarvel_decoder_restart(quarvel_decoder* d, uint32_t dropFrames) {
    if (d == nullptr) return QUARVEL_ERROR_ARGUMENT;
    RestartHandle(*d, dropFrames, kUnknownOffset);
    ForgetSlot(*d);
    return QUARVEL_OK;
}

extern "C" QUARVEL_API int quarvel_decoder_stream_info(const quarvel_decoder* d, quarvel_stream_info* info) {
    if (d == nullptr || info == nullptr || info->struct_size < kStreamInfoSizes.first) return QUARVEL_ERROR_ARGUMENT;
    quarvel_stream_info i{};
    const int r = HandleStreamInfo(d, &i);
    if (r == QUARVEL_OK) WriteRecord(i, kStreamInfoSizes, info);
    return r;
}

extern "C" QUARVEL_API int quarvel_decoder_counters(const quarvel_decoder* d, quarvel_counters* counters) {
    if (d == nullptr || counters == nullptr || counters->struct_size < kCountersSizes.first)
        return QUARVEL_ERROR_ARGUMENT;
    quarvel_counters c{};
    const int r = HandleCounters(d, &c);
    if (r == QUARVEL_OK) WriteRecord(c, kCountersSizes, counters);
    return r;
}

extern "C" QUARVEL_API const char* quarvel_decoder_error_text(const quarvel_decoder* d) {
    return d == nullptr ? "" : HandleErrorText(d);
}

extern "C" QUARVEL_API int quarvel_decoder_seek(quarvel_decoder* d, const uint64_t* frame_offsets, uint64_t frames,
                                                uint64_t frame, uint64_t* feed_from) {
    if (d == nullptr || frame_offsets == nullptr || feed_from == nullptr || frame >= frames)
        return QUARVEL_ERROR_ARGUMENT;
    return SeekHandle(d, frame_offsets, frame, feed_from);
}

// The scan's record is checked before the source is opened: a call with
// both wrong says that its arguments are.
extern "C" QUARVEL_API int quarvel_scan_memory(const void* data, size_t bytes, quarvel_scan* scan,
                                               uint64_t* frame_offsets, size_t offsets_capacity) {
    if (data == nullptr && bytes != 0) return QUARVEL_ERROR_ARGUMENT;
    if (scan == nullptr || scan->struct_size < kScanSizes.first) return QUARVEL_ERROR_ARGUMENT;
    quarvel_scan s{};
    const int r = ScanMemory(data, bytes, &s, frame_offsets, offsets_capacity);
    if (r == QUARVEL_OK) WriteRecord(s, kScanSizes, scan);
    return r;
}

extern "C" QUARVEL_API int quarvel_scan_file(const char* path, quarvel_scan* scan, uint64_t* frame_offsets,
                                             size_t offsets_capacity) {
    if (path == nullptr) return QUARVEL_ERROR_ARGUMENT;
    if (scan == nullptr || scan->struct_size < kScanSizes.first) return QUARVEL_ERROR_ARGUMENT;
    quarvel_scan s{};
    const int r = ScanFile(path, &s, frame_offsets, offsets_capacity);
    if (r == QUARVEL_OK) WriteRecord(s, kScanSizes, scan);
    return r;
}

extern "C" QUARVEL_API int quarvel_scanner_create(quarvel_scanner** scanner) {
    if (scanner == nullptr) return QUARVEL_ERROR_ARGUMENT;
    *scanner = nullptr;
    return CreateScanner(scanner);
}

extern "C" QUARVEL_API void quarvel_scanner_destroy(quarvel_scanner* scanner) {
    if (scanner != nullptr) DestroyScanner(scanner);
}

extern "C" QUARVEL_API int quarvel_scanner_feed(quarvel_scanner* s, const void* data, size_t bytes) {
    if (s == nullptr || (data == nullptr && bytes != 0)) return QUARVEL_ERROR_ARGUMENT;
    return ScannerFeed(s, data, bytes);
}

extern "C" QUARVEL_API int quarvel_scanner_finish(quarvel_scanner* s, quarvel_scan* scan, uint8_t header[4]) {
    if (s == nullptr || scan == nullptr || scan->struct_size < kScanSizes.first) return QUARVEL_ERROR_ARGUMENT;
    quarvel_scan found{};
    const int r = ScannerFinish(s, &found, header);
    if (r == QUARVEL_OK) WriteRecord(found, kScanSizes, scan);
    return r;
}

extern "C" QUARVEL_API int quarvel_scanner_stream_info(const quarvel_scanner* s, quarvel_stream_info* info) {
    if (s == nullptr) return QUARVEL_ERROR_ARGUMENT;
    return quarvel_decoder_stream_info(s->decoder, info);
}

extern "C" QUARVEL_API const char* quarvel_scanner_error_text(const quarvel_scanner* s) {
    return s == nullptr ? "" : HandleErrorText(s->decoder);
}

extern "C" QUARVEL_API int quarvel_scanner_set_frame_callback(quarvel_scanner* s, quarvel_frame_callback callback,
                                                              void* context) {
    if (s == nullptr) return QUARVEL_ERROR_ARGUMENT;
    ScannerSetFrameCallback(s, callback, context);
    return QUARVEL_OK;
}
