// SPDX-License-Identifier: BSD-2-Clause
#include "stream/container.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "stream/frame_geometry.h"
#include "stream/stream_sync.h"

namespace quarvel {

namespace {

// Bytes looked at to tell what the stream is: as far as a first frame is
// looked for.
constexpr uint32_t kProbeBytes = kFirstFrameWindow;

// Built byte by byte, so p needs no alignment and the host's byte order does not matter. Each byte
// is widened before its shift, which keeps p[3] << 24 out of signed arithmetic.
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// An ID3v2 size: four bytes of seven bits each.
uint32_t SyncSafe(const uint8_t* p) {
    // The top bit of each byte is dropped: 00 00 02 01 gives 2 x 128 + 1 = 257.
    return static_cast<uint32_t>(p[0] & 0x7F) << 21 | static_cast<uint32_t>(p[1] & 0x7F) << 14 |
           static_cast<uint32_t>(p[2] & 0x7F) << 7 | static_cast<uint32_t>(p[3] & 0x7F);
}

// A short read, the end of the source and a negative failure code all come out as false, so
// callers may use `out` only after true.
bool ReadExactly(SourceReader read, void* context, uint64_t offset, uint8_t* out, uint32_t count) {
    return read(context, offset, out, count) == static_cast<int32_t>(count);
}

// The RIFF/WAVE chunks: where "data" lies and the format it holds.
void ReadRiff(SourceReader read, void* context, uint64_t length, StreamExtent& e) {
    // The pessimistic answer is set first; RiffChunkStep changes the kind only at a "data" chunk
    // whose format tag it accepts.
    e.wrapper = kWrapperRiff;
    e.kind = kKindOtherWave;
    uint64_t at = 12;
    uint8_t chunk[10];
    while (at + 8 <= length && ReadExactly(read, context, at, chunk, 8)) {
        // Read apart from the header, so that a chunk header ending exactly at the source's end is
        // still handled, merely without a format.
        const bool format = ReadExactly(read, context, at + 8, chunk + 8, 2);
        const uint64_t next = RiffChunkStep(chunk, format, at, length, e);
        if (next == 0) return;
        // A step is at least 8 bytes and is added in 64 bits, so the walk moves forward even for
        // an empty chunk or the largest 32-bit size.
        at += next;
    }
    // No "data" chunk was reached: the extent is empty.
    e.start = e.end = length;
}

// ID3v2 tags at the start (one after another) and the zero bytes after them.
void SkipLeadingTags(SourceReader read, void* context, uint64_t length, StreamExtent& e) {
    uint8_t header[10];
    uint64_t bytes = 0;
    while (e.start + 10 <= length && ReadExactly(read, context, e.start, header, 10) &&
           (bytes = Id3v2TagBytes(header)) != 0) {
        e.id3v2Bytes += bytes;
        // Held to the length, so that the later e.end - e.start cannot wrap when a tag claims more
        // bytes than the source has.
        e.start = std::min(length, e.start + bytes);
    }
    // Zeros count as padding only behind a tag; an untagged stream keeps its leading zeros.
    if (e.id3v2Bytes == 0) return;
    uint8_t block[4096];
    while (e.start < length) {
        const int32_t got = read(context, e.start, block, sizeof block);
        if (got <= 0) break;
        int32_t zeros = 0;
        while (zeros < got && block[zeros] == 0) ++zeros;
        e.start += static_cast<uint64_t>(zeros);
        e.paddingBytes += static_cast<uint64_t>(zeros);
        // A non-zero byte is where the stream starts; a block of nothing but zeros leads on to the
        // next read.
        if (zeros < got) break;
    }
}

// ID3v1 and APEv2 tags at the end.
void SkipTrailingTags(SourceReader read, void* context, StreamExtent& e) {
    uint8_t tail[kTrailingTagBytes];
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(sizeof tail, e.end - e.start));
    if (!ReadExactly(read, context, e.end - n, tail, n)) return;
    const TrailingTags t = FindTrailingTags(tail, n, e.end - e.start);
    e.id3v1 = t.id3v1;
    e.apeBytes = t.apeBytes;
    // FindTrailingTags never reports more than the bytes it was told of, so the end stays at or
    // after the start.
    e.end -= t.bytes;
}

}  // namespace

bool StreamKindOf(const uint8_t* p, uint32_t n, bool final, StreamKind* kind) {
    if (n >= kProbeBytes) {  // the probe's bytes decide, whatever follows
        n = kProbeBytes;
        final = true;
    }
    if (n >= 377 && p[0] == 0x47 && p[188] == 0x47 && p[376] == 0x47) return *kind = kKindTransport, true;
    if (n >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0xBA) return *kind = kKindProgram, true;
    // Too few bytes to rule out a transport or program stream.
    if (!final && ((n < 377 && n > 0 && p[0] == 0x47) || (n < 4 && (n == 0 || p[0] == 0)))) return false;
    for (uint32_t i = 0; i + 4 <= n; ++i) {
        FrameGeometry g;
        if (p[i] != 0xFF || !ReadFrameGeometry(p + i, &g) || g.frameBytes == 0) continue;
        // The decoder reads no MPEG-2.5 Layer II: such frames tell no kind.
        if (g.layer == kLayer2 && g.version == kMpeg25) continue;
        const uint64_t next = uint64_t{i} + g.frameBytes;
        if (next + 2 > n) {
            if (!final) return false;  // the bytes after this frame decide
            continue;
        }
        if (p[next] != 0xFF || (p[next + 1] & 0xFE) != (p[i + 1] & 0xFE)) continue;
        switch (g.layer) {
            case kLayer1:
                *kind = kKindLayer1;
                break;
            case kLayer2:
                *kind = kKindLayer2;
                break;
            case kLayer3:
            case kLayerReserved:  // ReadFrameGeometry refuses it
                *kind = kKindLayer3;
                break;
        }
        return true;
    }
    if (!final) return false;
    // A free-format or single-frame stream: the decoder's own search decides.
    StreamWindow w{p, 0, n, false, true};
    uint32_t at = 0;
    *kind = FindFirstFrame(w, 0, &at, kFirstFrameReach) ? kKindLayer2 : kKindUnrecognised;
    return true;
}

uint64_t Id3v2TagBytes(const uint8_t* p) {
    if (std::memcmp(p, "ID3", 3) != 0 || p[3] == 0xFF || p[4] == 0xFF) return 0;
    // The size field leaves out the 10-byte header and the optional 10-byte footer: a size of 257
    // with the footer flag gives 277.
    return 10 + uint64_t{SyncSafe(p + 6)} + ((p[5] & 0x10) ? 10 : 0);
}

uint64_t RiffEnd(const uint8_t* header) {
    const uint32_t size = Le32(header + 4);
    return size == 0 || size == 0xFFFFFFFFu ? 0 : 8 + uint64_t{size};
}

uint64_t RiffChunkStep(const uint8_t* chunk, bool format, uint64_t at, uint64_t length, StreamExtent& e) {
    const uint64_t size = Le32(chunk + 4);
    // A chunk before "data" that claims to run past the RIFF chunk lies about
    // its size: stepping over it would skip the audio. The rest is taken for
    // the stream, whose first frame the sync then finds behind the chunk's
    // bytes (which count as passed over). The RIFF chunk's own size is the
    // measure, not the file's: a stream read as it comes knows no file
    // length, and every road must judge alike.
    if (std::memcmp(chunk, "data", 4) != 0 && e.riffEnd != 0 && at + 8 + size > e.riffEnd) {
        if (std::memcmp(chunk, "bext", 4) == 0) e.wrapper = kWrapperBwf;
        e.start = at + 8;
        e.end = length;
        if (e.waveFormatTag == 0x0050 || e.waveFormatTag == 0x0055) e.kind = kKindLayer2;
        return 0;
    }
    if (std::memcmp(chunk, "fmt ", 4) == 0 && format) {
        e.waveFormatTag = static_cast<uint16_t>(chunk[8] | chunk[9] << 8);
    } else if (std::memcmp(chunk, "bext", 4) == 0) {
        e.wrapper = kWrapperBwf;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
        e.start = at + 8;
        e.end = std::min(length, e.start + size);
        if (e.waveFormatTag == 0x0050 || e.waveFormatTag == 0x0055) e.kind = kKindLayer2;
        return 0;
    }
    return 8 + size + (size & 1);  // chunks are padded to an even length
}

TrailingTags FindTrailingTags(const uint8_t* tail, uint32_t n, uint64_t streamBytes) {
    TrailingTags t{false, 0, 0};
    if (streamBytes >= kId3v1TagBytes && n >= kId3v1TagBytes && std::memcmp(tail + n - kId3v1TagBytes, "TAG", 3) == 0) {
        t.id3v1 = true;
        t.bytes = kId3v1TagBytes;
    }
    // An APEv2 footer is looked for directly before the ID3v1 tag, or at the very end without one.
    const uint64_t left = streamBytes - t.bytes;
    if (left >= 32 && n >= t.bytes + 32) {
        const uint8_t* footer = tail + n - t.bytes - 32;
        if (std::memcmp(footer, "APETAGEX", 8) == 0) {
            // The footer's size covers the items and itself but not the header, which the top flag
            // bit announces: 1000 becomes 1032.
            const uint64_t bytes = uint64_t{Le32(footer + 12)} + ((Le32(footer + 20) & 0x80000000u) ? 32 : 0);
            // An impossible size drops the APEv2 tag alone; an ID3v1 tag already found still
            // counts.
            if (bytes >= 32 && bytes <= left) {
                t.apeBytes = bytes;
                t.bytes += bytes;
            }
        }
    }
    return t;
}

StreamExtent FindStreamExtent(SourceReader read, void* context, uint64_t length) {
    StreamExtent e{};
    e.end = length;
    e.kind = kKindUnrecognised;
    uint8_t head[12];
    if (length >= 12 && ReadExactly(read, context, 0, head, 12) && std::memcmp(head, "RIFF", 4) == 0 &&
        std::memcmp(head + 8, "WAVE", 4) == 0) {
        e.riffEnd = RiffEnd(head);
        ReadRiff(read, context, length, e);
        return e;
    }
    SkipLeadingTags(read, context, length, e);
    SkipTrailingTags(read, context, e);
    std::vector<uint8_t> probe(kProbeBytes);  // more than the exported calls' stack allows
    const int32_t got =
        read(context, e.start, probe.data(), static_cast<uint32_t>(std::min<uint64_t>(kProbeBytes, e.end - e.start)));
    StreamKindOf(probe.data(), got > 0 ? static_cast<uint32_t>(got) : 0, true, &e.kind);
    return e;
}

int32_t ReadMemorySource(void* context, uint64_t offset, uint8_t* out, uint32_t count) {
    const auto* m = static_cast<const MemorySource*>(context);
    if (offset >= m->length) return 0;
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(count, m->length - offset));
    std::memcpy(out, m->bytes + offset, n);
    return static_cast<int32_t>(n);
}

StreamExtent FindStreamExtentIn(const uint8_t* bytes, uint64_t length) {
    // A null pointer gets length 0, so the reader returns before touching it.
    MemorySource m{bytes, bytes == nullptr ? 0 : length};
    return FindStreamExtent(ReadMemorySource, &m, m.length);
}

const char* StreamKindProblem(StreamKind kind) {
    switch (kind) {
        case kKindLayer1:
            return "MPEG Layer I audio is decoded at the Reference precision only";
        case kKindLayer3:
            return "MPEG Layer III audio is not decoded";
        case kKindTransport:
            return "MPEG transport stream: extract the audio first";
        case kKindProgram:
            return "MPEG program stream: extract the audio first";
        case kKindOtherWave:
            return "RIFF/WAVE file without MPEG audio";
        case kKindUnrecognised:
            return "no MPEG audio frame found";
        case kKindLayer2:
            return "";
    }
    return "";
}

}  // namespace quarvel
