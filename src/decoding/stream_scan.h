// SPDX-License-Identifier: BSD-2-Clause
// The exact-length walks and the frame-accurate seek: the work of the
// quarvel/decoder.h scan, scanner and seek calls, whose exports
// (src/api/decoder_exports.cpp) check the arguments first: the pointers
// given are valid and the records' struct_size large enough.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quarvel/decoder.h"
#include "stream/multichannel_header.h"
#include "stream/stream_sync.h"

namespace quarvel {

// What a walk over a stream's frames without decoding keeps: the scan of a
// whole source and the scanner share it.
struct FrameTally {
    quarvel_scan found;  // frames, changes, stream_start and stream_end as the walk goes
    uint8_t header[4];   // the first frame's
    bool started;        // a frame has been counted
    uint64_t* offsets;   // where the frame slots' offsets go, or null
    size_t capacity;
    quarvel_frame_callback onFrame;  // the record of each slot, or null
    void* context;
    uint64_t skippedAtSlot;  // the sync's bytesSkipped when the last slot was counted
    MultichannelTracker multichannel;
};

// How far one call of WalkFrames came.
struct WalkedFrames {
    uint64_t bytes;   // moved past from the window's read position
    bool ended;       // the stream has ended; otherwise the sync needs more input
    bool endSkipped;  // the end counted the bytes before it as skipped
};

// Walks the frames in `w`, whose read position is the source offset
// `position`, counting every slot into `t`, until the sync needs more
// input or the stream ends. The window must be linear memory (a frame's
// bytes are handed to onFrame as they lie).
WalkedFrames WalkFrames(FrameTally& t, StreamSync& sync, StreamWindow w, uint64_t position);

}  // namespace quarvel

struct quarvel_scanner {
    quarvel_decoder* decoder;
    quarvel::FrameTally tally;
    bool finished;
};

namespace quarvel {

// A whole source (data may be nullptr with 0 bytes).
int ScanMemory(const void* data, size_t bytes, quarvel_scan* scan, uint64_t* frame_offsets, size_t offsets_capacity);
int ScanFile(const char* path, quarvel_scan* scan, uint64_t* frame_offsets, size_t offsets_capacity);
// `frame` lies below the frames the offsets hold.
int SeekHandle(quarvel_decoder* d, const uint64_t* frame_offsets, uint64_t frame, uint64_t* feed_from);

// The same walk over input fed in pieces (data may be nullptr with 0 bytes).
int CreateScanner(quarvel_scanner** scanner);
void DestroyScanner(quarvel_scanner* scanner);
int ScannerFeed(quarvel_scanner* s, const void* data, size_t bytes);
int ScannerFinish(quarvel_scanner* s, quarvel_scan* scan, uint8_t header[4]);
// The record of each slot walked from the next byte fed on (callback null: none).
void ScannerSetFrameCallback(quarvel_scanner* s, quarvel_frame_callback callback, void* context);

// ScanFile of a path that is no regular file (a FIFO, a device): read
// once to its end through a scanner, the frame slots' offsets kept as the
// bytes pass. QUARVEL_ERROR_IO with errno when a read fails.
int ScanReadOnce(int fd, quarvel_scan* scan, uint64_t* offsets, size_t capacity);

}  // namespace quarvel
