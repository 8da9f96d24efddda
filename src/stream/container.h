// SPDX-License-Identifier: BSD-2-Clause
// Where the MPEG audio stream of a file lies: tags before and after it
// (ID3v2 with its zero padding, ID3v1, APEv2), a RIFF/WAVE (or BWF) wrapper
// whose "data" chunk holds it, and what kind of data it is.
#pragma once

#include <cstdint>

namespace quarvel {

enum StreamKind : uint8_t {
    kKindLayer2,        // MPEG audio Layer II: decodable
    kKindLayer1,        // MPEG audio Layer I
    kKindLayer3,        // MPEG audio Layer III
    kKindTransport,     // an MPEG transport stream
    kKindProgram,       // an MPEG program stream
    kKindOtherWave,     // a RIFF/WAVE file whose audio is not MPEG
    kKindUnrecognised,  // no MPEG audio frame found
};

enum StreamWrapper : uint8_t { kWrapperNone, kWrapperRiff, kWrapperBwf };

struct StreamExtent {
    uint64_t start;  // first byte of the stream
    uint64_t end;    // the byte after its last
    StreamKind kind;
    uint8_t wrapper;
    uint16_t waveFormatTag;  // the "fmt " chunk's format tag of a RIFF/WAVE file
    uint64_t id3v2Bytes;     // ID3v2 tags at the start, headers and footers included
    uint64_t paddingBytes;   // zero bytes between them and the stream
    bool id3v1;              // a 128-byte ID3v1 tag at the end
    uint64_t apeBytes;       // an APEv2 tag at the end, header included
    uint64_t riffEnd;        // the byte after the RIFF chunk as its header states it; 0 when unknown
};

// Reads up to `count` bytes at `offset` of the source into `out`; the bytes
// read, 0 at the end, negative on failure.
using SourceReader = int32_t (*)(void* context, uint64_t offset, uint8_t* out, uint32_t count);

// The extent of the stream in a source of `length` bytes. Never fails: a
// source without tags or wrapper is all stream, its kind told by its first
// frames.
StreamExtent FindStreamExtent(SourceReader read, void* context, uint64_t length);

// A source held in memory, for SourceReader's context.
struct MemorySource {
    const uint8_t* bytes;
    uint64_t length;
};
int32_t ReadMemorySource(void* context, uint64_t offset, uint8_t* out, uint32_t count);

// The same for a source held in memory.
StreamExtent FindStreamExtentIn(const uint8_t* bytes, uint64_t length);

// The kind of a stream from its first `n` bytes: false while more bytes
// could change the answer (`final`: none follow). Only the first
// kFirstFrameWindow bytes are looked at; that many always decide.
bool StreamKindOf(const uint8_t* bytes, uint32_t n, bool final, StreamKind* kind);

// Bytes of the ID3v2 tag whose 10-byte header is at `header` (header, body
// and footer), or 0 when no tag starts there.
uint64_t Id3v2TagBytes(const uint8_t* header);

// One chunk of a RIFF/WAVE file at offset `at` of a source of `length`
// bytes: its 8-byte header and, when `format`, the 2 bytes after it. Notes
// the format tag, a "bext" chunk and the "data" chunk's place in e; the
// bytes to the next chunk, or 0 at the "data" chunk.
uint64_t RiffChunkStep(const uint8_t* chunk, bool format, uint64_t at, uint64_t length, StreamExtent& e);

// The RIFF chunk's end from its header's size field; 0 (unknown) for the
// sizes a stream written as it goes states (0, or all ones).
uint64_t RiffEnd(const uint8_t* header);

// The tags at the end of a stream of `streamBytes` bytes, from its last `n`
// bytes (all of them up to kTrailingTagBytes).
inline constexpr uint32_t kId3v1TagBytes = 128;
inline constexpr uint32_t kTrailingTagBytes = kId3v1TagBytes + 32;  // an ID3v1 tag and an APEv2 footer
struct TrailingTags {
    bool id3v1;
    uint64_t apeBytes;
    uint64_t bytes;  // both together
};
TrailingTags FindTrailingTags(const uint8_t* tail, uint32_t n, uint64_t streamBytes);

// The words a message gives to a kind that is not decoded ("MPEG Layer III
// audio is not decoded"); empty for Layer II.
const char* StreamKindProblem(StreamKind kind);

}  // namespace quarvel
