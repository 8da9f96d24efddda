// SPDX-License-Identifier: BSD-2-Clause
// The exports of the stream layer: the header parse and the bitstream block.
#include <cstring>

#include "api/library_guard.h"
#include "quarvel/quarvel.h"
#include "stream/bitstream_block.h"
#include "stream/header_info.h"

using namespace quarvel;

extern "C" QUARVEL_API int16_t GETMP2HEADINFO(FrameHeader* header, const uint8_t* bytes) {
    const LibraryEntry entry;
    if (header == nullptr) return 0;
    std::memset(header, 0, sizeof *header);
    if (!entry.admitted() || bytes == nullptr) return 0;
    return ReadHeaderInfo(*header, bytes);
}

extern "C" QUARVEL_API uint8_t** INITBSBUFFER(void) {
    const LibraryEntry entry;
    if (!entry.admitted()) return nullptr;
    AllocateBitstreamBlock();
    return &bitstreamBlock;
}

extern "C" QUARVEL_API void FREEBSBUFFER(void) {
    const LibraryEntry entry;
    if (entry.admitted()) ReleaseBitstreamBlock();
}
