#include "stream/container.h"

#include <algorithm>
#include <cstring>

#include "stream/frame_header.h"
#include "stream/stream_sync.h"

namespace quarvel {

namespace {

// Bytes looked at to tell what the stream is.
constexpr uint32_t kProbeBytes = 16384;

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// An ID3v2 size: four bytes of seven bits each.
uint32_t SyncSafe(const uint8_t* p) {
    return static_cast<uint32_t>(p[0] & 0x7F) << 21 | static_cast<uint32_t>(p[1] & 0x7F) << 14 |
           static_cast<uint32_t>(p[2] & 0x7F) << 7 | static_cast<uint32_t>(p[3] & 0x7F);
}

bool ReadExactly(SourceReader read, void* context, uint64_t offset, uint8_t* out, uint32_t count) {
    return read(context, offset, out, count) == static_cast<int32_t>(count);
}

// The RIFF/WAVE chunks: where "data" lies and the format it holds.
void ReadRiff(SourceReader read, void* context, uint64_t length, StreamExtent& e) {
    e.wrapper = kWrapperRiff;
    e.kind = kKindOtherWave;
    uint64_t at = 12;
    uint8_t chunk[10];
    while (at + 8 <= length && ReadExactly(read, context, at, chunk, 8)) {
        const uint64_t size = Le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && ReadExactly(read, context, at + 8, chunk, 2)) {
            e.waveFormatTag = static_cast<uint16_t>(chunk[0] | chunk[1] << 8);
        } else if (std::memcmp(chunk, "bext", 4) == 0) {
            e.wrapper = kWrapperBwf;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            e.start = at + 8;
            e.end = std::min(length, e.start + size);
            if (e.waveFormatTag == 0x0050 || e.waveFormatTag == 0x0055) e.kind = kKindLayer2;
            return;
        }
        at += 8 + size + (size & 1);  // chunks are padded to an even length
    }
    e.start = e.end = length;
}

// ID3v2 tags at the start (one after another) and the zero bytes after them.
void SkipLeadingTags(SourceReader read, void* context, uint64_t length, StreamExtent& e) {
    uint8_t header[10];
    while (e.start + 10 <= length && ReadExactly(read, context, e.start, header, 10) &&
           std::memcmp(header, "ID3", 3) == 0 && header[3] != 0xFF && header[4] != 0xFF) {
        const uint64_t bytes = 10 + uint64_t{SyncSafe(header + 6)} + ((header[5] & 0x10) ? 10 : 0);
        e.id3v2Bytes += bytes;
        e.start = std::min(length, e.start + bytes);
    }
    if (e.id3v2Bytes == 0) return;
    uint8_t block[4096];
    while (e.start < length) {
        const int32_t got = read(context, e.start, block, sizeof block);
        if (got <= 0) break;
        int32_t zeros = 0;
        while (zeros < got && block[zeros] == 0) ++zeros;
        e.start += static_cast<uint64_t>(zeros);
        e.paddingBytes += static_cast<uint64_t>(zeros);
        if (zeros < got) break;
    }
}

// ID3v1 and APEv2 tags at the end.
void SkipTrailingTags(SourceReader read, void* context, StreamExtent& e) {
    uint8_t tail[32];
    if (e.end - e.start >= 128 && ReadExactly(read, context, e.end - 128, tail, 3) &&
        std::memcmp(tail, "TAG", 3) == 0) {
        e.id3v1 = true;
        e.end -= 128;
    }
    if (e.end - e.start >= 32 && ReadExactly(read, context, e.end - 32, tail, 32) &&
        std::memcmp(tail, "APETAGEX", 8) == 0) {
        const uint64_t bytes = uint64_t{Le32(tail + 12)} + ((Le32(tail + 20) & 0x80000000u) ? 32 : 0);
        if (bytes >= 32 && bytes <= e.end - e.start) {
            e.apeBytes = bytes;
            e.end -= bytes;
        }
    }
}

// Frame length of an MPEG audio header of any layer (for telling the kind).
uint32_t AnyLayerFrameBytes(const uint8_t* h) {
    static const uint16_t kLayer3Mpeg1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    const int id = (h[1] >> 3) & 1, layer = (h[1] >> 1) & 3, index = h[2] >> 4, sf = (h[2] >> 2) & 3;
    const uint32_t pad = (h[2] >> 1) & 1;
    if (layer == 0 || index == 0 || index == 15 || sf == 3) return 0;
    const uint32_t hz = static_cast<uint32_t>(kSampleRateDiv50[id][sf]) * 50;
    if (layer == 3) return static_cast<uint32_t>(kBitRateKbps[id][1][index]) * 12000 / hz * 4 + 4 * pad;
    if (layer == 2) return static_cast<uint32_t>(kBitRateKbps[id][0][index]) * 144000 / hz + pad;
    const uint32_t kbps = id == 1 ? kLayer3Mpeg1[index] : static_cast<uint32_t>(kBitRateKbps[0][0][index]);
    return kbps * (id == 1 ? 144000 : 72000) / hz + pad;
}

// What the stream's first bytes are.
uint8_t KindOf(const uint8_t* p, uint32_t n) {
    if (n >= 377 && p[0] == 0x47 && p[188] == 0x47 && p[376] == 0x47) return kKindTransport;
    if (n >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0xBA) return kKindProgram;
    for (uint32_t i = 0; i + 4 <= n; ++i) {
        if (p[i] != 0xFF || (p[i + 1] & 0xE0) != 0xE0) continue;
        const uint32_t bytes = AnyLayerFrameBytes(p + i);
        const uint64_t next = uint64_t{i} + bytes;
        if (bytes == 0 || next + 2 > n) continue;
        if (p[next] != 0xFF || (p[next + 1] & 0xFE) != (p[i + 1] & 0xFE)) continue;
        const int layer = (p[i + 1] >> 1) & 3;
        return layer == 2 ? kKindLayer2 : layer == 3 ? kKindLayer1 : kKindLayer3;
    }
    // A free-format or single-frame stream: the decoder's own search decides.
    StreamWindow w{p, 0, n, false, true};
    uint32_t at = 0;
    return FindFirstFrame(w, 0, &at) ? kKindLayer2 : kKindUnrecognised;
}

struct Memory {
    const uint8_t* bytes;
    uint64_t length;
};

int32_t ReadMemory(void* context, uint64_t offset, uint8_t* out, uint32_t count) {
    const auto* m = static_cast<const Memory*>(context);
    if (offset >= m->length) return 0;
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(count, m->length - offset));
    std::memcpy(out, m->bytes + offset, n);
    return static_cast<int32_t>(n);
}

}  // namespace

StreamExtent FindStreamExtent(SourceReader read, void* context, uint64_t length) {
    StreamExtent e{};
    e.end = length;
    e.kind = kKindUnrecognised;
    uint8_t head[12];
    if (length >= 12 && ReadExactly(read, context, 0, head, 12) && std::memcmp(head, "RIFF", 4) == 0 &&
        std::memcmp(head + 8, "WAVE", 4) == 0) {
        ReadRiff(read, context, length, e);
        return e;
    }
    SkipLeadingTags(read, context, length, e);
    SkipTrailingTags(read, context, e);
    static uint8_t probe[kProbeBytes];
    const int32_t got =
        read(context, e.start, probe, static_cast<uint32_t>(std::min<uint64_t>(kProbeBytes, e.end - e.start)));
    e.kind = KindOf(probe, got > 0 ? static_cast<uint32_t>(got) : 0);
    return e;
}

StreamExtent FindStreamExtentIn(const uint8_t* bytes, uint64_t length) {
    Memory m{bytes, bytes == nullptr ? 0 : length};
    return FindStreamExtent(ReadMemory, &m, m.length);
}

const char* StreamKindProblem(uint8_t kind) {
    switch (kind) {
        case kKindLayer1:
            return "MPEG Layer I audio is not decoded";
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
        default:
            return "";
    }
}

const char* StreamWrapperName(uint8_t wrapper) {
    return wrapper == kWrapperBwf ? "RIFF/WAVE (BWF)" : wrapper == kWrapperRiff ? "RIFF/WAVE" : "";
}

}  // namespace quarvel
