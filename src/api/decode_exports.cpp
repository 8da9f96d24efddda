// SPDX-License-Identifier: BSD-2-Clause
// The exports of the library-wide decoder: admission and the argument
// checks; the work is src/decoding's.
#include "api/library_context.h"
#include "api/library_guard.h"
#include "decoding/file_conversion.h"
#include "decoding/host_decoding.h"
#include "decoding/library_decoder.h"
#include "quarvel/quarvel.h"

using namespace quarvel;

extern "C" QUARVEL_API int16_t DECODEFILETOFILE(int inFile, int outFile, int16_t nc, int16_t nt, int16_t nr) {
    const LibraryEntry entry;
    if (!entry.admitted()) return 0;
    return ConvertFileToWave(library.decoder, FileConversion{inFile, outFile, nr, nt, nc});
}

extern "C" QUARVEL_API uint16_t PREPSYNCSOUND(const uint8_t* stream, uint32_t byteCount, PCMWAVEFORMAT* format,
                                              int16_t nc, int16_t nt, int16_t nr) {
    const LibraryEntry entry;
    if (!entry.admitted()) return 0;
    // Without the record the host could not tell a set-up from a failed one:
    // refused as a busy library is, nothing done.
    if (format == nullptr) return 0;
    if (stream == nullptr) byteCount = 0;
    return PrepareHostDecoding(library.decoder, stream, byteCount, format, nc, nt, nr);
}

extern "C" QUARVEL_API uint16_t DECODEANAUDIOFRAME(const uint8_t* frame, uint8_t* pcm) {
    const LibraryEntry entry;
    if (!entry.admitted()) return 0;
    if (frame == nullptr || pcm == nullptr) return 0;
    return DecodeHostFrame(library.decoder, frame, pcm);
}

extern "C" QUARVEL_API int16_t DECODECOUNTS(DecodeCounts* counts) {
    const LibraryEntry entry;
    if (!entry.admitted()) return 0;
    if (counts != nullptr) *counts = DecoderCounts(library.decoder);
    return library.decoder.status == kDecoderReady ? 1 : 0;
}

extern "C" QUARVEL_API int16_t WEP(int16_t) {
    const LibraryEntry entry;
    return entry.admitted() ? 1 : 0;
}
