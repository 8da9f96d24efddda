// SPDX-License-Identifier: BSD-2-Clause
// What lies before a stream that arrives in pieces: ID3v2 tags and the zero
// padding after them, or the chunks of a RIFF/WAVE file up to its "data"
// chunk, judged as the bytes come, by the rules FindStreamExtent applies to
// a whole file.
#pragma once

#include <cstdint>

#include "stream/container.h"

namespace quarvel {

struct StreamFront {
    uint8_t state;       // FrontState
    uint64_t at;         // source offset of the next byte to judge
    StreamExtent found;  // start (once known), end (a "data" chunk's), kind (RIFF only), wrapper, leading tags
};

StreamFront FrontStart();

enum FrontVerdict : uint8_t {
    kFrontPass,    // the next `bytes` bytes are not stream (they may reach past those given)
    kFrontWait,    // more bytes are needed to judge
    kFrontStream,  // the stream starts at the front's offset
};

struct FrontStep {
    uint8_t verdict;
    uint64_t bytes;
};

// Judges the `n` bytes at the front's offset (`final`: no more follow) and
// moves the offset past what it passes over.
FrontStep FrontNext(StreamFront& f, const uint8_t* bytes, uint32_t n, bool final);

// True once the stream's start is known.
bool FrontDone(const StreamFront& f);

}  // namespace quarvel
