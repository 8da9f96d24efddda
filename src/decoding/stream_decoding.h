// SPDX-License-Identifier: BSD-2-Clause
// The frame-by-frame decode loop of every road: the stream's frames found
// (damage passed over, lost frame slots concealed with silence) and decoded
// from a window of stream bytes into PCM.
#pragma once

#include <cstdint>

#include "engine/engine.h"
#include "stream/stream_sync.h"

namespace quarvel {

enum DecodeStop : uint8_t {
    kStopFull,      // one more frame's PCM would not fit the room
    kStopNeedData,  // the window is used up: call again with more stream at the new read position
    kStopEnd,       // the stream has ended
};

struct DecodeRun {
    uint32_t pcmBytes;    // PCM written, frames and silence
    uint32_t inputBytes;  // stream bytes passed: the read position moves on by this
    uint8_t stop;         // DecodeStop
};

// Decodes from the window's read position into `pcm` while one more frame's
// PCM fits in `room` bytes. With `oneFrame` the run ends after the first
// frame or silent slot (tools that look at each frame's subband samples).
DecodeRun DecodeStream(StreamSync& sync, EngineState& engine, const StreamWindow& window, uint8_t* pcm, uint32_t room,
                       bool oneFrame = false);

// The frame at the window's read position with no search (the host's own
// frame stepping): its input bytes, or 0 with one frame of silence written
// and counted as concealed when the position is damaged.
uint32_t DecodeFrameAt(StreamSync& sync, EngineState& engine, const StreamWindow& window, uint8_t* pcm);

// The engine's view of the window's read position.
FrameInput FrameInputOf(const StreamWindow& window);

}  // namespace quarvel
