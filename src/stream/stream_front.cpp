// SPDX-License-Identifier: BSD-2-Clause
#include "stream/stream_front.h"

#include <cstring>

namespace quarvel {

namespace {

enum FrontState : uint8_t { kLookFirst, kLookTag, kLookPadding, kLookChunk, kInStream };

FrontStep Pass(StreamFront& f, uint64_t bytes) {
    f.at += bytes;
    return {kFrontPass, bytes};
}

// Passes `bytes`, after which the stream starts.
FrontStep PassToStream(StreamFront& f, uint64_t bytes) {
    f.at += bytes;
    f.state = kInStream;
    f.found.start = f.at;
    return {kFrontPass, bytes};
}

}  // namespace

StreamFront FrontStart() {
    StreamFront f{};
    f.state = kLookFirst;
    f.found.end = UINT64_MAX;
    f.found.kind = kKindUnrecognised;
    return f;
}

bool FrontDone(const StreamFront& f) { return f.state == kInStream; }

FrontStep FrontNext(StreamFront& f, const uint8_t* p, uint32_t n, bool final) {
    switch (f.state) {
        case kLookFirst:
            if (n < 12 && !final) return {kFrontWait, 0};
            f.state = kLookTag;
            if (n >= 12 && std::memcmp(p, "RIFF", 4) == 0 && std::memcmp(p + 8, "WAVE", 4) == 0) {
                f.state = kLookChunk;
                f.found.wrapper = kWrapperRiff;
                f.found.kind = kKindOtherWave;
                f.found.riffEnd = RiffEnd(p);
                return Pass(f, 12);
            }
            return {kFrontPass, 0};
        case kLookTag: {
            if (n < 10 && !final) return {kFrontWait, 0};
            const uint64_t bytes = n >= 10 ? Id3v2TagBytes(p) : 0;
            if (bytes != 0) {
                f.found.id3v2Bytes += bytes;
                return Pass(f, bytes);
            }
            if (f.found.id3v2Bytes == 0) return PassToStream(f, 0);
            f.state = kLookPadding;
            return {kFrontPass, 0};
        }
        case kLookPadding: {
            if (n == 0 && !final) return {kFrontWait, 0};
            uint32_t zeros = 0;
            while (zeros < n && p[zeros] == 0) ++zeros;
            f.found.paddingBytes += zeros;
            return zeros < n || final ? PassToStream(f, zeros) : Pass(f, zeros);
        }
        case kLookChunk: {
            if (n < 10 && !final) return {kFrontWait, 0};
            if (n < 8) {  // the file ends before a "data" chunk: an empty stream
                const FrontStep step = PassToStream(f, n);
                f.found.end = f.at;
                return step;
            }
            const uint64_t next = RiffChunkStep(p, n >= 10, f.at, UINT64_MAX, f.found);
            // 0: the data chunk, or a chunk whose size lies; the stream follows its header.
            return next == 0 ? PassToStream(f, 8) : Pass(f, next);
        }
        default:
            return {kFrontStream, 0};
    }
}

}  // namespace quarvel
