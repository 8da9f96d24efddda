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
    uint8_t kind;
    uint8_t wrapper;
    uint16_t waveFormatTag;  // the "fmt " chunk's format tag of a RIFF/WAVE file
    uint64_t id3v2Bytes;     // ID3v2 tags at the start, headers and footers included
    uint64_t paddingBytes;   // zero bytes between them and the stream
    bool id3v1;              // a 128-byte ID3v1 tag at the end
    uint64_t apeBytes;       // an APEv2 tag at the end, header included
};

// Reads up to `count` bytes at `offset` of the source into `out`; the bytes
// read, 0 at the end, negative on failure.
using SourceReader = int32_t (*)(void* context, uint64_t offset, uint8_t* out, uint32_t count);

// The extent of the stream in a source of `length` bytes. Never fails: a
// source without tags or wrapper is all stream, its kind told by its first
// frames.
StreamExtent FindStreamExtent(SourceReader read, void* context, uint64_t length);

// The same for a source held in memory.
StreamExtent FindStreamExtentIn(const uint8_t* bytes, uint64_t length);

// The words a message gives to a kind that is not decoded ("MPEG Layer III
// audio is not decoded"); empty for Layer II.
const char* StreamKindProblem(uint8_t kind);

// "RIFF/WAVE", "RIFF/WAVE (BWF)" or "" for the wrapper.
const char* StreamWrapperName(uint8_t wrapper);

}  // namespace quarvel
