// SPDX-License-Identifier: BSD-2-Clause
// The exports of the stream layer: the header parse and the bitstream block.
#include <cstring>

#include "api/library_context.h"
#include "api/library_guard.h"
#include "quarvel/quarvel.h"
#include "stream/bitstream_block.h"
#include "stream/header_info.h"

using namespace quarvel;

extern "C" QUARVEL_API int16_t GETMP2HEADINFO(FrameHeader* header, const uint8_t* bytes) {
    const LibraryEntry entry;
    if (header == nullptr) return 0;
    std::memset(header, 0, sizeof *header);
    FrameFields fields;
    if (!entry.admitted() || bytes == nullptr || !ReadHeaderInfo(fields, bytes)) return 0;
    *header = FrameHeader{static_cast<int16_t>(fields.syncword),
                          fields.ID,
                          fields.layer,
                          fields.protection_bit,
                          fields.bitrate_index,
                          fields.sampling_frequency,
                          fields.padding_bit,
                          fields.private_bit,
                          fields.mode,
                          fields.mode_extension,
                          fields.copyright,
                          fields.original_copy,
                          fields.emphasis};
    return 1;
}

extern "C" QUARVEL_API uint8_t** INITBSBUFFER(void) {
    const LibraryEntry entry;
    if (!entry.admitted()) return nullptr;
    AllocateBitstreamBlock(library.decoder.block);
    return &library.decoder.block.data;
}

extern "C" QUARVEL_API void FREEBSBUFFER(void) {
    const LibraryEntry entry;
    if (entry.admitted()) ReleaseBitstreamBlock(library.decoder.block);
}
