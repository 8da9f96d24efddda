// SPDX-License-Identifier: BSD-2-Clause
#include "decoding/stream_decoding.h"

#include <cstring>

#include "engine/engine_state.h"
#include "engine/frame_layout.h"
#include "quarvel/decoder.h"

namespace quarvel {

FrameInput FrameInputOf(const StreamWindow& w) {
    if (w.ring) return FrameInput{w.base, 65536, w.offset, true};
    return FrameInput{w.base, w.offset + w.available, w.offset, false};
}

namespace {

// An encoder that writes wrong CRCs is told from damage by this many frames
// in a row, from the first protected frame whose CRC fails before any has
// passed: all of them found at their lengths, readable, and failing.
constexpr int kUnreliableCrcFrames = 8;

enum CrcVerdict : uint8_t { kCrcDecode, kCrcConceal, kCrcWait };

// The layout of the frame `at` bytes into the window; a ring's frame may
// wrap, so its first bytes are copied (all the walk reads).
bool LayoutAt(const StreamWindow& w, uint32_t at, uint32_t bytes, FrameLayout& layout) {
    if (!w.ring) return DescribeDecodedFrame(w.base + w.offset + at, bytes, layout);
    uint8_t first[kFrameLayoutReadBytes];
    const uint32_t n = bytes < kFrameLayoutReadBytes ? bytes : kFrameLayoutReadBytes;
    for (uint32_t i = 0; i < n; ++i) first[i] = WindowByte(w, at + i);
    return DescribeDecodedFrame(first, bytes, layout);
}

// Whether the frames after a failing first one show the stream's CRCs to be
// wrong throughout: kCrcDecode (they are), kCrcConceal (they are not, or
// cannot tell), kCrcWait (the window ends before they do).
CrcVerdict JudgeFollowingFrames(StreamSync& sync, const StreamWindow& w, uint32_t bytes) {
    const bool canWait = !w.final && w.available < kSyncFrameLookahead;
    uint32_t at = bytes;
    for (int k = 1; k < kUnreliableCrcFrames; ++k) {
        if (at + 4 > w.available) return canWait ? kCrcWait : kCrcConceal;
        const uint32_t next = StreamFrameBytes(sync.identity, w, at);
        if (next == 0) return kCrcConceal;
        if (next > w.available - at) return canWait ? kCrcWait : kCrcConceal;
        FrameLayout layout;
        const bool sound = LayoutAt(w, at, next, layout);
        if (layout.crc == CrcCheck::Ok) sync.crcTrust = kCrcTrusted;
        if (!sound || layout.crc != CrcCheck::Failed) return kCrcConceal;
        at += next;
    }
    sync.crcTrust = kCrcUnreliable;
    return kCrcDecode;
}

// A frame without the protection bit in a stream whose CRCs have passed:
// when the bytes after its header hold its CRC all the same, the bit was
// lost to damage (the CRC does not cover it) and the frame, read without
// its CRC, would decode garbage. A stream that goes on without CRCs (another
// encoder's) matches by chance only.
bool ProtectionLost(StreamSync& sync, const StreamWindow& w, uint32_t bytes) {
    if (sync.crcMode == kCrcIgnore || sync.crcTrust != kCrcTrusted || bytes < 6) return false;
    uint8_t first[kFrameLayoutReadBytes];
    const uint32_t n = bytes < kFrameLayoutReadBytes ? bytes : kFrameLayoutReadBytes;
    for (uint32_t i = 0; i < n; ++i) first[i] = WindowByte(w, i);
    first[1] &= 0xFE;
    FrameLayout layout;
    DescribeDecodedFrame(first, bytes, layout);
    if (layout.crc != CrcCheck::Ok) return false;
    sync.lastCrc = QUARVEL_FRAME_CRC_FAILED;
    return true;
}

// The CRC of the frame SyncNext found, by the stream's mode and what its
// CRCs were found to be; the layout is read too when `layout` is asked for
// (the frame records) or the frame carries a CRC.
CrcVerdict CheckCrc(StreamSync& sync, const StreamWindow& w, uint32_t bytes, bool wantLayout) {
    sync.lastCrc = QUARVEL_FRAME_CRC_NONE;
    sync.lastAncillaryBit = 0;
    if ((WindowByte(w, 1) & 1) != 0) {
        FrameLayout layout;
        if (wantLayout && LayoutAt(w, 0, bytes, layout)) sync.lastAncillaryBit = layout.ancillaryBit;
        return ProtectionLost(sync, w, bytes) ? kCrcConceal : kCrcDecode;
    }
    FrameLayout layout;
    if (LayoutAt(w, 0, bytes, layout)) sync.lastAncillaryBit = layout.ancillaryBit;
    if (sync.crcMode == kCrcIgnore || sync.crcTrust == kCrcUnreliable) {
        sync.lastCrc = QUARVEL_FRAME_CRC_UNCHECKED;
        if (sync.crcMode != kCrcIgnore) ++sync.crcUnchecked;
        return kCrcDecode;
    }
    // A frame too short for the bits its CRC covers fails as a wrong CRC.
    if (layout.crc == CrcCheck::Ok) {
        sync.crcTrust = kCrcTrusted;
        sync.lastCrc = QUARVEL_FRAME_CRC_OK;
        return kCrcDecode;
    }
    const bool sound = layout.crc == CrcCheck::Failed && sync.lastAncillaryBit != 0;
    if (sync.crcTrust == kCrcUndecided && sound) {
        // Where the frames after it cannot be seen (a host's frames handed
        // over one by one), those before it count: then the first frames of
        // such a stream are lost, not all of it.
        const CrcVerdict v =
            sync.crcFailRun + 1 >= kUnreliableCrcFrames ? kCrcDecode : JudgeFollowingFrames(sync, w, bytes);
        if (v == kCrcWait) return v;
        if (v == kCrcDecode) {
            sync.crcTrust = kCrcUnreliable;
            sync.lastCrc = QUARVEL_FRAME_CRC_UNCHECKED;
            ++sync.crcUnchecked;
            return v;
        }
    }
    sync.crcFailRun = sound && sync.crcTrust == kCrcUndecided ? static_cast<uint8_t>(sync.crcFailRun + 1) : 0;
    sync.lastCrc = QUARVEL_FRAME_CRC_FAILED;
    return kCrcConceal;
}

// A found frame whose CRC failed: its bytes are passed as a frame's, its
// slot is silence, as for a lost frame.
void ConcealForCrc(StreamSync& sync, EngineState& engine, const StreamWindow& w, uint32_t bytes, uint8_t* pcm) {
    SyncAccept(sync, w, bytes);
    --sync.framesDecoded;
    ++sync.framesConcealed;
    ++sync.crcErrors;
    std::memset(pcm, 0, EngineFrameOutputBytes(engine));
    EngineClearSamples(engine);
}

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
        if (a.kind == kSyncFrame && sync.spoiledTo > run.inputBytes && sync.spoiledFrom < run.inputBytes + a.bytes) {
            SyncReject(sync);
            continue;
        }
        if (a.kind == kSyncFrame) {
            const CrcVerdict v = CheckCrc(sync, w, a.bytes, oneFrame);
            if (v == kCrcWait) {
                run.stop = kStopNeedData;
                return run;
            }
            if (v == kCrcConceal) {
                ConcealForCrc(sync, engine, w, a.bytes, out);
            } else if (!DecodeFound(sync, engine, w, a.bytes, out)) {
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
    // The host's windows are final: the CRC check never waits.
    if (bytes != 0 && CheckCrc(sync, w, bytes, false) == kCrcConceal) {
        ConcealForCrc(sync, engine, w, bytes, pcm);
        return bytes;
    }
    if (bytes != 0 && DecodeFound(sync, engine, w, bytes, pcm)) return bytes;
    std::memset(pcm, 0, frameBytes);
    ++sync.framesConcealed;
    return 0;
}

}  // namespace quarvel
