// SPDX-License-Identifier: BSD-2-Clause
// The exact-length walk of stream_scan.cpp over input fed in pieces: a
// decoder's input handling (the front, the tags at the end, the sync) with
// frames counted instead of decoded.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "decoding/stream_scan.h"

#include "decoding/decoder_handle.h"
#include "stream/frame_geometry.h"
#include "stream/frame_header.h"

namespace quarvel {
namespace {

// Walks the frames held; stops where the sync needs more input or the
// stream has ended.
void Walk(quarvel_scanner& s) {
    quarvel_decoder& d = *s.decoder;
    AdvanceHandle(d);
    if (d.phase != kPhaseDecoding) return;
    const WalkedFrames walked = WalkFrames(s.tally, d.sync, HandleWindow(d), d.inBase + d.readAt);
    d.readAt += static_cast<uint32_t>(walked.bytes);
    if (walked.ended) d.phase = kPhaseEnded;
}

int Failure(const quarvel_decoder& d) { return d.phase == kPhaseFailed ? d.failure : QUARVEL_OK; }

}  // namespace

int ScanReadOnce(int fd, quarvel_scan* scan, uint64_t* offsets, size_t capacity) {
    quarvel_scanner* s = nullptr;
    int r = CreateScanner(&s);
    if (r != QUARVEL_OK) return r;
    s->tally.offsets = offsets;
    s->tally.capacity = offsets == nullptr ? 0 : capacity;
    std::vector<uint8_t> block(65536);
    for (;;) {
        const ssize_t n = ::read(fd, block.data(), block.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) r = QUARVEL_ERROR_IO;  // errno tells why
        if (n <= 0) break;
        r = ScannerFeed(s, block.data(), static_cast<size_t>(n));
        // A stream that has ended, or input known to hold none, needs no more bytes.
        if (r != QUARVEL_OK || s->decoder->phase == kPhaseEnded) break;
    }
    if (r == QUARVEL_OK) r = ScannerFinish(s, scan, nullptr);
    if (r == QUARVEL_OK) scan->streamed = 1;
    DestroyScanner(s);
    return r;
}

int CreateScanner(quarvel_scanner** scanner) {
    auto* s = new (std::nothrow) quarvel_scanner{};
    if (s == nullptr) return QUARVEL_ERROR_MEMORY;
    const int r = CreateHandle(nullptr, &s->decoder);
    if (r == QUARVEL_OK) s->decoder->plainOnly = true;
    if (r != QUARVEL_OK) {
        delete s;
        return r;
    }
    // A scan decodes nothing: the precision that takes every layer.
    s->decoder->options.precision = QUARVEL_PRECISION_REFERENCE;
    s->tally.found.struct_size = sizeof s->tally.found;
    *scanner = s;
    return QUARVEL_OK;
}

void DestroyScanner(quarvel_scanner* scanner) {
    delete scanner->decoder;
    delete scanner;
}

int ScannerFeed(quarvel_scanner* s, const void* data, size_t bytes) {
    if (s->finished) return QUARVEL_ERROR_FINISHED;
    const auto* p = static_cast<const uint8_t*>(data);
    for (;;) {
        size_t taken = 0;
        const int r = HandleFeed(s->decoder, p, bytes, &taken);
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

int ScannerFinish(quarvel_scanner* s, quarvel_scan* scan, uint8_t header[4]) {
    quarvel_decoder& d = *s->decoder;
    if (!s->finished) {
        s->finished = true;
        if (HandleFinish(&d) == QUARVEL_OK) Walk(*s);
    }
    if (Failure(d) != QUARVEL_OK) return Failure(d);
    if (d.phase < kPhaseDecoding || !s->tally.started) return QUARVEL_ERROR_NO_STREAM;
    quarvel_scan r = s->tally.found;
    const FrameFields& h = d.header;
    r.sample_rate = OutputSampleRate(h.ID, h.sampling_frequency, 0);
    r.samples = r.frames * SamplesPerFrame(VersionOfId(h.ID), LayerOfCode(h.layer));
    r.duration_us = r.sample_rate == 0 ? 0 : r.samples * 1000000 / r.sample_rate;
    r.frames_concealed = d.sync.framesConcealed;
    r.bytes_skipped = d.sync.bytesSkipped;
    r.wrapper = d.front.found.wrapper == kWrapperBwf    ? QUARVEL_WRAPPER_BWF
                : d.front.found.wrapper == kWrapperRiff ? QUARVEL_WRAPPER_RIFF
                                                        : QUARVEL_WRAPPER_NONE;
    r.tags = d.tags;
    std::memcpy(scan, &r, sizeof r);
    if (header != nullptr) std::memcpy(header, s->tally.header, 4);
    return QUARVEL_OK;
}

void ScannerSetFrameCallback(quarvel_scanner* s, quarvel_frame_callback callback, void* context) {
    s->tally.onFrame = callback;
    s->tally.context = context;
}

}  // namespace quarvel
