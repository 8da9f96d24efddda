// SPDX-License-Identifier: BSD-2-Clause
#include "decoding/stream_decoding.h"

#include <cstring>

#include "engine/engine_state.h"

namespace quarvel {

FrameInput FrameInputOf(const StreamWindow& w) {
    if (w.ring) return FrameInput{w.base, 65536, w.offset, true};
    return FrameInput{w.base, w.offset + w.available, w.offset, false};
}

namespace {

// Decodes the frame SyncNext found; false when the engine refused it.
bool DecodeFound(StreamSync& sync, EngineState& engine, const StreamWindow& w, uint32_t bytes, uint8_t* pcm) {
    // The frame is read no further than its own bytes, so that its PCM does
    // not depend on where the window that holds it ends.
    FrameInput input = FrameInputOf(w);
    input.frameBytes = bytes;
    if ((EngineDecodeFrame(engine, input, pcm) & 0xFFFF) == 0) return false;
    SyncAccept(sync, w, bytes);
    return true;
}

}  // namespace

DecodeRun DecodeStream(StreamSync& sync, EngineState& engine, const StreamWindow& window, uint8_t* pcm, uint32_t room,
                       bool oneFrame) {
    DecodeRun run{0, 0, kStopFull};
    const uint32_t frameBytes = EngineFrameOutputBytes(engine);
    if (frameBytes == 0) {
        run.stop = kStopEnd;
        return run;
    }
    StreamWindow w = window;
    while (run.pcmBytes + frameBytes <= room) {
        const SyncAction a = SyncNext(sync, w);
        if (a.kind == kSyncNeedData || a.kind == kSyncEnd) {
            run.stop = a.kind == kSyncEnd ? kStopEnd : kStopNeedData;
            return run;
        }
        if (a.kind == kSyncSkip) {
            w = WindowAdvanced(w, a.bytes);
            run.inputBytes += a.bytes;
            continue;
        }
        uint8_t* out = pcm + run.pcmBytes;
        if (a.kind == kSyncFrame) {
            if (!DecodeFound(sync, engine, w, a.bytes, out)) {
                SyncReject(sync);
                continue;
            }
            w = WindowAdvanced(w, a.bytes);
            run.inputBytes += a.bytes;
        } else {
            std::memset(out, 0, frameBytes);
            EngineClearSamples(engine);
        }
        run.pcmBytes += frameBytes;
        if (oneFrame) break;
    }
    return run;
}

uint32_t DecodeFrameAt(StreamSync& sync, EngineState& engine, const StreamWindow& w, uint8_t* pcm) {
    const uint32_t frameBytes = EngineFrameOutputBytes(engine);
    if (frameBytes == 0) return 0;
    const uint32_t bytes = SyncFrameAt(sync, w);
    if (bytes != 0 && DecodeFound(sync, engine, w, bytes, pcm)) return bytes;
    std::memset(pcm, 0, frameBytes);
    ++sync.framesConcealed;
    return 0;
}

}  // namespace quarvel
