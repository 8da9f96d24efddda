// SPDX-License-Identifier: BSD-2-Clause
// The exact-length walk of stream_scan.cpp over input fed in pieces: a
// decoder's input handling (the front, the tags at the end, the sync) with
// frames counted instead of decoded.
#include <cstring>
#include <new>

#include "api/decoder_handle.h"
#include "engine/engine.h"
#include "stream/frame_header.h"
#include "stream/stream_sync.h"

struct quarvel_scanner {
    quarvel_decoder* decoder;
    quarvel_scan found;
    uint8_t header[4];  // the first frame's
    bool started;       // a frame has been counted
    bool finished;
};

namespace quarvel {
namespace {

// Walks the frames held; stops where the sync needs more input or the
// stream has ended.
void Walk(quarvel_scanner& s) {
    quarvel_decoder& d = *s.decoder;
    AdvanceHandle(d);
    if (d.phase != kPhaseDecoding) return;
    quarvel_scan& r = s.found;
    StreamWindow w = HandleWindow(d);
    for (;;) {
        const SyncAction a = SyncNext(d.sync, w);
        if (a.kind == kSyncEnd) {
            d.phase = kPhaseEnded;
            return;
        }
        if (a.kind == kSyncNeedData) return;
        if (a.kind == kSyncSilence) {
            ++r.frames;
            continue;
        }
        const uint64_t position = d.inBase + d.readAt;
        if (a.kind == kSyncFrame) {
            const uint8_t header[4] = {WindowByte(w, 0), WindowByte(w, 1), WindowByte(w, 2), WindowByte(w, 3)};
            if (!EngineLayoutAllowed(header)) {
                SyncReject(d.sync);
                continue;
            }
            if (!s.started) {
                std::memcpy(s.header, header, 4);
                r.stream_start = position;
                s.started = true;
            }
            if ((header[2] & 0xF0) != (s.header[2] & 0xF0)) r.changes |= QUARVEL_CHANGES_BIT_RATE;
            if ((header[3] & 0xC0) != (s.header[3] & 0xC0)) r.changes |= QUARVEL_CHANGES_MODE;
            ++r.frames;
            SyncAccept(d.sync, w, a.bytes);
            r.stream_end = position + a.bytes;
        }
        w = WindowAdvanced(w, a.bytes);
        d.readAt += a.bytes;
    }
}

int Failure(const quarvel_decoder& d) { return d.phase == kPhaseFailed ? d.failure : QUARVEL_OK; }

}  // namespace
}  // namespace quarvel

using namespace quarvel;

extern "C" QUARVEL_API int quarvel_scanner_create(quarvel_scanner** scanner) {
    if (scanner == nullptr) return QUARVEL_ERROR_ARGUMENT;
    *scanner = nullptr;
    auto* s = new (std::nothrow) quarvel_scanner{};
    if (s == nullptr) return QUARVEL_ERROR_MEMORY;
    const int r = quarvel_decoder_create(nullptr, &s->decoder);
    if (r != QUARVEL_OK) {
        delete s;
        return r;
    }
    s->found.struct_size = sizeof s->found;
    *scanner = s;
    return QUARVEL_OK;
}

extern "C" QUARVEL_API void quarvel_scanner_destroy(quarvel_scanner* scanner) {
    if (scanner == nullptr) return;
    quarvel_decoder_destroy(scanner->decoder);
    delete scanner;
}

extern "C" QUARVEL_API int quarvel_scanner_feed(quarvel_scanner* s, const void* data, size_t bytes) {
    if (s == nullptr || (data == nullptr && bytes != 0)) return QUARVEL_ERROR_ARGUMENT;
    if (s->finished) return QUARVEL_ERROR_FINISHED;
    const auto* p = static_cast<const uint8_t*>(data);
    for (;;) {
        size_t taken = 0;
        const int r = quarvel_decoder_feed(s->decoder, p, bytes, &taken);
        if (r < 0) return r;
        // A stream that has ended takes nothing more.
        if (taken == 0 && s->decoder->phase == kPhaseEnded) return QUARVEL_OK;
        p += taken;
        bytes -= taken;
        // What was taken is walked at once, so that the input held makes
        // room for the rest.
        Walk(*s);
        if (Failure(*s->decoder) != QUARVEL_OK) return Failure(*s->decoder);
        if (r == QUARVEL_OK) return QUARVEL_OK;
    }
}

extern "C" QUARVEL_API int quarvel_scanner_finish(quarvel_scanner* s, quarvel_scan* scan, uint8_t header[4]) {
    if (s == nullptr || scan == nullptr || scan->struct_size < sizeof(quarvel_scan)) return QUARVEL_ERROR_ARGUMENT;
    quarvel_decoder& d = *s->decoder;
    if (!s->finished) {
        s->finished = true;
        if (quarvel_decoder_finish(&d) == QUARVEL_OK) Walk(*s);
    }
    if (Failure(d) != QUARVEL_OK) return Failure(d);
    if (d.phase < kPhaseDecoding || !s->started) return QUARVEL_ERROR_NO_STREAM;
    quarvel_scan r = s->found;
    const FrameHeader& h = d.header;
    r.sample_rate = OutputSampleRate(h.ID, h.sampling_frequency, 0);
    r.samples = r.frames * 1152;
    r.duration_us = r.sample_rate == 0 ? 0 : r.samples * 1000000 / r.sample_rate;
    r.frames_concealed = d.sync.framesConcealed;
    r.bytes_skipped = d.sync.bytesSkipped;
    r.wrapper = d.front.found.wrapper == kWrapperBwf    ? QUARVEL_WRAPPER_BWF
                : d.front.found.wrapper == kWrapperRiff ? QUARVEL_WRAPPER_RIFF
                                                        : QUARVEL_WRAPPER_NONE;
    r.tags = d.tags;
    std::memcpy(scan, &r, sizeof r);
    if (header != nullptr) std::memcpy(header, s->header, 4);
    return QUARVEL_OK;
}

extern "C" QUARVEL_API int quarvel_scanner_stream_info(const quarvel_scanner* s, quarvel_stream_info* info) {
    if (s == nullptr) return QUARVEL_ERROR_ARGUMENT;
    return quarvel_decoder_stream_info(s->decoder, info);
}

extern "C" QUARVEL_API const char* quarvel_scanner_error_text(const quarvel_scanner* s) {
    return s == nullptr ? "" : quarvel_decoder_error_text(s->decoder);
}
