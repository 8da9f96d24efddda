// SPDX-License-Identifier: BSD-2-Clause
// The exact-length walks and the frame-accurate seek: the work of the
// quarvel/decoder.h scan, scanner and seek calls, whose exports
// (src/api/decoder_exports.cpp) check the arguments first: the pointers
// given are valid and the records' struct_size large enough.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quarvel/decoder.h"

struct quarvel_scanner {
    quarvel_decoder* decoder;
    quarvel_scan found;
    uint8_t header[4];  // the first frame's
    bool started;       // a frame has been counted
    bool finished;
    uint64_t* offsets;  // where the frame slots' offsets go (ScanReadOnce), or null
    size_t capacity;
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

// ScanFile of a path that is no regular file (a FIFO, a device): read
// once to its end through a scanner, the frame slots' offsets kept as the
// bytes pass. QUARVEL_ERROR_IO with errno when a read fails.
int ScanReadOnce(int fd, quarvel_scan* scan, uint64_t* offsets, size_t capacity);

}  // namespace quarvel
