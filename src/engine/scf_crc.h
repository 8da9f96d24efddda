// SPDX-License-Identifier: BSD-2-Clause
// The ScF-CRC of DAB audio: CRC-8 words at the end of each frame that
// protect the scale factors of the frame after it, by sub-band group (0-3,
// 4-7, 8-15, 16 up; the first two groups where only two words are sent).
// A group whose word fails has its scale factors muted for that frame: a
// damaged top bit of a scale factor moves its sub-band by up to 64 dB, and
// silence in a few sub-bands for 24 ms is heard far less than a burst.
#pragma once

#include <cstdint>

#include "engine/bit_reader.h"

namespace quarvel {

struct EngineState;

// What the check found for the frame last decoded (QUARVEL_FRAME_CRC_* values).
enum ScfCrcResult : uint8_t { kScfCrcNone = 0, kScfCrcOk = 1, kScfCrcFailed = 2, kScfCrcUnchecked = 3 };

struct ScfCrcState {
    uint8_t expected[4];
    uint8_t expectedCount;
    bool enabled;        // the stream is DAB audio: check and conceal
    bool expectedKnown;  // the frame before left words for this one
    uint8_t last;        // ScfCrcResult of the frame last decoded
};

// CRC-8 (x^8 + x^4 + x^3 + x^2 + 1, from zero) of each group's scale
// factors, their three top bits in stream order. `reader` stands at the
// first scale factor of the frame whose side information the engine holds.
void ScfCrcWords(const EngineState& engine, BitReader reader, uint8_t words[4]);

// Checks the frame just read against the words the frame before left and
// mutes the groups that fail, then keeps the words this frame carries at its
// end (`frame`: its `bytes` bytes) for the next one. Words that are all zero
// are taken for a field the encoder left empty (as encoders that only
// reserve the room do; they are also the right words before a silent
// frame, where nothing could be muted): the frame after them goes
// unchecked. The rule looks at one frame alone, so that a stream cut into
// pieces decodes as it does whole.
void EngineCheckScfCrc(EngineState& engine, BitReader atScaleFactors, const uint8_t* frame, uint32_t bytes);

// Nothing is known of the next frame's words: after a gap, a restart or a
// frame that could not be read.
inline void ScfCrcForget(ScfCrcState& state) { state.expectedKnown = false; }

}  // namespace quarvel
