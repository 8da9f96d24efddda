// SPDX-License-Identifier: BSD-2-Clause
// The multichannel extension's header reader and its run over frames: the
// first byte gives the bit the header is looked for at (in the first 256),
// the rest is cut into frames of 48 to 303 bytes by their own first byte.
// Every header read must hold fields in their ranges and add something to
// the base; the marks a run hands out must be a header's. The whole input
// is then scanned as a stream with records, whose marks must agree with
// the scan's count.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "quarvel/decoder.h"
#include "stream/multichannel_header.h"

namespace {

struct Count {
    uint64_t marked = 0;
};

void OnFrame(void* context, const quarvel_frame_record* f) {
    if (f->multichannel == 0) {
        if (f->multilingual != 0) std::abort();
        return;
    }
    if (!(f->multichannel & QUARVEL_MC_PRESENT) || f->multilingual > 7 || f->status != QUARVEL_FRAME_DECODED)
        std::abort();
    ++static_cast<Count*>(context)->marked;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarvel;
    if (size < 2) return 0;
    const uint32_t firstBit = data[0];
    MultichannelTracker tracker;
    uint32_t run = 0;
    for (size_t at = 1; at < size;) {
        const size_t length = std::min<size_t>(size - at, 48 + data[at]);
        MultichannelHeader h;
        const bool read = ReadMultichannelHeader(data + at, static_cast<uint32_t>(8 * length), firstBit, h);
        if (read && (h.center == 2 || h.center > 3 || h.surround > 3 || h.dematrix > 3 || h.multilingual > 7 ||
                     (h.center == 0 && h.surround == 0 && !h.lfe && h.multilingual == 0)))
            std::abort();
        const MultichannelMarks m = TrackMultichannel(tracker, read ? &h : nullptr);
        run = read ? run + 1 : 0;
        if (m.multichannel != 0 && (run < kMultichannelConfirmFrames || m.multilingual != h.multilingual)) std::abort();
        at += length;
    }

    quarvel_scanner* s = nullptr;
    if (quarvel_scanner_create(&s) != QUARVEL_OK) return 0;
    Count count;
    quarvel_scanner_set_frame_callback(s, OnFrame, &count);
    quarvel_scan scan{};
    scan.struct_size = sizeof scan;
    if (quarvel_scanner_feed(s, data + 1, size - 1) == QUARVEL_OK &&
        quarvel_scanner_finish(s, &scan, nullptr) == QUARVEL_OK) {
        if (scan.multichannel_frames != count.marked || scan.multichannel_frames > scan.frames) std::abort();
        if ((scan.multichannel != 0) != (scan.multichannel_frames != 0)) std::abort();
    }
    quarvel_scanner_destroy(s);
    return 0;
}
