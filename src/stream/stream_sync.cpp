// SPDX-License-Identifier: BSD-2-Clause
#include "stream/stream_sync.h"

#include <algorithm>
#include <cstring>

#include "stream/frame_geometry.h"
#include "stream/frame_header.h"

namespace quarvel {

namespace {

enum Trust : uint8_t { kTrusted, kNotTrusted, kUndecided };
enum Search : uint8_t { kFound, kNotYet, kNone };

// The first position from `i` on, before `end`, whose byte is 0xFF: a frame
// starts only there, so the searches pass over junk and zeros at memchr's
// pace. `end` when there is none.
uint32_t NextSyncByte(const StreamWindow& w, uint32_t i, uint32_t end) {
    while (i < end) {
        // A ring's bytes are linear up to the block's end.
        const uint32_t at = w.ring ? (w.offset + i) & 0xFFFF : w.offset + i;
        const uint32_t run = w.ring ? std::min(end - i, 0x10000 - at) : end - i;
        const void* found = std::memchr(w.base + at, 0xFF, run);
        if (found != nullptr) return i + static_cast<uint32_t>(static_cast<const uint8_t*>(found) - (w.base + at));
        i += run;
    }
    return i;
}

// The rate and mode bits a frame's layout depends on.
uint16_t LayoutKey(const StreamWindow& w) {
    return static_cast<uint16_t>((WindowByte(w, 2) << 8 | WindowByte(w, 3)) & 0xFCC0);
}

bool SameStream(const StreamIdentity& id, const StreamWindow& w, uint32_t i) {
    return WindowByte(w, i) == 0xFF && (WindowByte(w, i + 1) & 0xF0) == 0xF0 &&
           (WindowByte(w, i + 1) & 0x0E) == id.versionBits && (WindowByte(w, i + 2) & 0x0C) == id.samplingBits;
}

// A frame of `bytes` at `i` is trusted when the next frame's header follows
// it, or the stream ends within the three bytes after it.
Trust Confirm(const StreamIdentity& id, const StreamWindow& w, uint32_t i, uint32_t bytes) {
    const uint64_t next = uint64_t{i} + bytes;
    if (next + 3 > w.available) {
        if (!w.final) return kUndecided;
        return next <= w.available ? kTrusted : kNotTrusted;
    }
    return SameStream(id, w, static_cast<uint32_t>(next)) ? kTrusted : kNotTrusted;
}

// The first trusted frame start at or after `from`. kNotYet: the window ran
// out first, and *at is the first position not examined.
Search FindTrusted(const StreamIdentity& id, const StreamWindow& w, uint32_t from, uint32_t* at) {
    uint32_t i = from;
    for (; uint64_t{i} + 4 <= w.available; ++i) {
        i = NextSyncByte(w, i, w.available - 3);
        if (uint64_t{i} + 4 > w.available) break;
        const uint32_t bytes = StreamFrameBytes(id, w, i);
        if (bytes == 0) continue;
        const Trust t = Confirm(id, w, i, bytes);
        if (t == kTrusted) {
            *at = i;
            return kFound;
        }
        if (t == kUndecided) break;
    }
    *at = std::max(i, from);
    return w.final && uint64_t{i} + 4 > w.available ? kNone : kNotYet;
}

// Lost frame slots in a gap, from the mean frame length so far (rounded).
uint32_t SlotsIn(const StreamSync& s, uint64_t gap) {
    if (!s.started || s.frameBytes == 0) return 0;
    return static_cast<uint32_t>((2 * gap * s.framesDecoded + s.frameBytes) / (2 * s.frameBytes));
}

// The bytes passed over since the last frame are counted as skipped once
// it is known what follows them: a frame, or the end.
void CountGap(StreamSync& s) {
    s.bytesSkipped += s.gapBytes;
    s.gapBytes = 0;
    s.gapFrameEnd = 0;
}

// Moves on by `bytes`; `landed` when a trusted frame starts there, which
// ends the gap and sets the silence owed for it.
// The first frame start of any Layer I or II stream (free format aside) within
// the window's first `bytes` bytes that the header after it confirms;
// kNotYet at a start that the bytes beyond the window would decide.
// *frameBytes: the length of the frame found.
Search AnyStreamFrame(const StreamWindow& w, uint32_t bytes, uint32_t* at, uint32_t* frameBytes) {
    for (uint32_t i = 0; i < bytes && uint64_t{i} + 4 <= w.available; ++i) {
        i = NextSyncByte(w, i, std::min(bytes, w.available - 3));
        if (i >= bytes || uint64_t{i} + 4 > w.available) break;
        if (!IsDecodedSyncByte(WindowByte(w, i + 1))) continue;
        const uint8_t header[4] = {WindowByte(w, i), WindowByte(w, i + 1), WindowByte(w, i + 2), WindowByte(w, i + 3)};
        if ((header[2] >> 2 & 3) == 3 || header[2] >> 4 == 15 || header[2] >> 4 == 0) continue;
        const StreamIdentity id = IdentityOf(header, 0);
        *frameBytes = StreamFrameBytes(id, w, i);
        const Trust t = Confirm(id, w, i, *frameBytes);
        *at = i;
        if (t == kTrusted) return kFound;
        if (t == kUndecided) return kNotYet;
    }
    *at = bytes;
    return kNone;
}

// Moves on by `bytes`; `landed` when a trusted frame starts there, which
// ends the gap and sets the silence owed for it.
SyncAction Skip(StreamSync& s, const StreamWindow& w, uint32_t bytes, bool landed) {
    s.damagedHere = false;
    if (!landed && s.gapFrameEnd == 0) {
        // Whether the gap holds frames of another stream decides at the end
        // whether it was damage; a start the window cannot judge is passed
        // only from the next window, which can. Where the frame ends is kept:
        // a tag found at the end may hold it.
        uint32_t at = 0, frameBytes = 0;
        const Search r = AnyStreamFrame(w, bytes, &at, &frameBytes);
        if (r == kFound) s.gapFrameEnd = s.gapBytes + at + frameBytes;
        if (r == kNotYet && at > 0) bytes = at;
    }
    s.gapBytes += bytes;
    if (landed) {
        s.pendingSilence = SlotsIn(s, s.gapBytes);
        CountGap(s);
    }
    return {kSyncSkip, bytes};
}

// A trusted frame reached at the read position after a gap that a window
// too short to confirm it ended without landing: the gap ends here as if
// landed, so that its lost slots do not depend on how the bytes came.
// True when silence is owed first.
bool EndGap(StreamSync& s) {
    if (s.gapBytes == 0) return false;
    s.pendingSilence = SlotsIn(s, s.gapBytes);
    CountGap(s);
    return s.pendingSilence > 0;
}

// The end of the stream (for now: the host's block may receive more).
// Trailing bytes end it quietly, unless they hold frames of another stream
// (another version or sampling frequency joined on): those are damage,
// counted as skipped once, with the gap before them.
SyncAction End(StreamSync& s, const StreamWindow& w) {
    if (!s.ended) {
        s.ended = true;
        uint32_t at = 0, frameBytes = 0;
        if (s.gapFrameEnd != 0 || AnyStreamFrame(w, w.available, &at, &frameBytes) == kFound) {
            s.gapBytes += w.available;
            CountGap(s);
        }
        s.gapBytes = 0;
    }
    return {kSyncEnd, 0};
}

// A trusted frame start that the bytes beyond the window would decide.
bool Undecided(uint32_t i, uint32_t* at) {
    *at = i;
    return false;
}

// A decision that hangs on the bytes after a frame (two frames at the
// most) waits for them, however long the frames are.
bool CanWaitForFrame(const StreamWindow& w) { return !w.final && w.available < kSyncFrameLookahead; }

bool LikeTheLastFrame(const StreamSync& s, const StreamWindow& w) { return !s.started || LayoutKey(w) == s.lastKey; }

// A frame start that nothing trusted follows: decode it when it looks like
// the frames before it, otherwise pass over it.
SyncAction Untrusted(StreamSync& s, const StreamWindow& w, uint32_t bytes, bool canWait) {
    uint32_t q = 0;
    const Search r = FindTrusted(s.identity, w, 1, &q);
    if (r == kFound && q < bytes) return Skip(s, w, q, true);  // a frame starts inside it: it was cut
    // Whether a frame starts inside it is known once the frame there is
    // followed: a free-format frame may be longer than the lookahead.
    if (r == kNotYet && q < bytes && CanWaitForFrame(w)) return {kSyncNeedData, 0};
    if (LikeTheLastFrame(s, w)) {
        if (r == kFound) s.nextFrameAt = q - bytes;
        return {kSyncFrame, bytes};
    }
    if (r == kFound) return Skip(s, w, q, true);
    if (r == kNone) return End(s, w);
    if (canWait) return {kSyncNeedData, 0};
    return Skip(s, w, std::max<uint32_t>(q, 1), false);
}

}  // namespace

StreamWindow WindowAdvanced(const StreamWindow& w, uint32_t bytes) {
    StreamWindow next = w;
    next.offset = w.ring ? (w.offset + bytes) & 0xFFFF : w.offset + bytes;
    next.available = w.available - bytes;
    return next;
}

StreamIdentity IdentityOf(const uint8_t* header, uint16_t freeFormatLength) {
    return {static_cast<uint8_t>(header[1] & 0x0E), static_cast<uint8_t>(header[2] & 0x0C), freeFormatLength};
}

uint32_t StreamFrameBytes(const StreamIdentity& id, const StreamWindow& w, uint32_t i) {
    if (uint64_t{i} + 4 > w.available || !SameStream(id, w, i)) return 0;
    const uint8_t b2 = WindowByte(w, i + 2);
    const int bitrateIndex = b2 >> 4;
    if (bitrateIndex == 15) return 0;
    int32_t length = id.freeFormatLength;
    const int version = (id.versionBits >> 3) & 1, sf = (b2 >> 2) & 3;
    const bool layer1 = LayerOfCode(id.versionBits >> 1) == kLayer1;
    if (bitrateIndex != 0)
        length = layer1 ? Layer1FrameLength(version, bitrateIndex, sf) : Layer2FrameLength(version, bitrateIndex, sf);
    return length > 0 ? static_cast<uint32_t>(length) + ((b2 >> 1) & 1) * (layer1 ? 4u : 1u) : 0;
}

StreamSync SyncStart(const StreamIdentity& identity) {
    StreamSync s{};
    s.identity = identity;
    return s;
}

SyncAction SyncNext(StreamSync& s, const StreamWindow& w) {
    if (s.pendingSilence > 0) {
        --s.pendingSilence;
        ++s.framesConcealed;
        return {kSyncSilence, 0};
    }
    if (s.nextFrameAt > 0) {
        if (w.available >= s.nextFrameAt) {
            const uint32_t ahead = s.nextFrameAt;
            s.nextFrameAt = 0;
            return Skip(s, w, ahead, true);
        }
        // A shorter window than the one the frame was found in.
        if (w.available == 0) return w.final ? End(s, w) : SyncAction{kSyncNeedData, 0};
        if (!w.final && w.available < kSyncLookahead) return {kSyncNeedData, 0};
        const SyncAction a = Skip(s, w, w.available, false);
        s.nextFrameAt -= a.bytes;
        return a;
    }
    const bool canWait = !w.final && w.available < kSyncLookahead;
    if (s.gapBytes > 0 && !s.damagedHere) {
        // A search the window's end interrupted goes on here: only a trusted
        // frame ends the gap, as if the window had been longer.
        uint32_t q = 0;
        const Search r = FindTrusted(s.identity, w, 0, &q);
        if (r == kFound && q > 0) return Skip(s, w, q, true);
        if (r == kNone) return End(s, w);
        if (r == kFound && EndGap(s)) return SyncNext(s, w);
        if (r != kFound) {
            // A start at the read position that the window cannot judge is
            // a free-format frame longer than the lookahead's half: it is
            // judged on the header after it, as a longer window judges it.
            if (canWait || (q == 0 && CanWaitForFrame(w))) return {kSyncNeedData, 0};
            return Skip(s, w, std::max<uint32_t>(q, 1), false);
        }
    }
    if (!s.damagedHere) {
        const uint32_t bytes = StreamFrameBytes(s.identity, w, 0);
        if (bytes == 0 && w.available < 4) return canWait ? SyncAction{kSyncNeedData, 0} : End(s, w);
        if (bytes != 0 && bytes > w.available && CanWaitForFrame(w)) return {kSyncNeedData, 0};
        if (bytes != 0 && bytes <= w.available) {
            const Trust t = Confirm(s.identity, w, 0, bytes);
            if (t == kTrusted) return EndGap(s) ? SyncNext(s, w) : SyncAction{kSyncFrame, bytes};
            if (t == kUndecided && CanWaitForFrame(w)) return {kSyncNeedData, 0};
            return Untrusted(s, w, bytes, canWait);
        }
    }
    uint32_t q = 0;
    const Search r = FindTrusted(s.identity, w, 1, &q);
    if (r == kFound) return Skip(s, w, q, true);
    if (r == kNone) return End(s, w);
    // Bytes are passed over without a frame to land on only from a window
    // that decides, so that the gap's parts do not depend on how they came.
    if (canWait) return {kSyncNeedData, 0};
    return Skip(s, w, std::max<uint32_t>(q, 1), false);
}

void SyncAccept(StreamSync& s, const StreamWindow& w, uint32_t bytes) {
    s.started = true;
    s.damagedHere = false;
    s.lastKey = LayoutKey(w);
    CountGap(s);
    s.frameBytes += bytes;
    ++s.framesDecoded;
}

void SyncReject(StreamSync& s) {
    s.damagedHere = true;
    s.nextFrameAt = 0;
}

uint32_t SyncFrameAt(const StreamSync& s, const StreamWindow& w) {
    const uint32_t bytes = StreamFrameBytes(s.identity, w, 0);
    if (bytes == 0 || bytes > w.available) return 0;
    if (Confirm(s.identity, w, 0, bytes) != kNotTrusted) return bytes;
    return LikeTheLastFrame(s, w) ? bytes : 0;
}

bool FindFirstFrame(const StreamWindow& w, uint32_t from, uint32_t* at, uint32_t reach) {
    uint8_t linear[10000];
    // Every start whose frame ends within the reach is decided by the window.
    const bool decides = w.final || uint64_t{w.available} >= uint64_t{reach} + 3;
    for (uint32_t i = from; uint64_t{i} + 4 <= w.available; ++i) {
        i = NextSyncByte(w, i, w.available - 3);
        if (uint64_t{i} + 4 > w.available || i >= reach) break;
        if (!IsDecodedSyncByte(WindowByte(w, i + 1))) continue;
        const uint8_t header[4] = {WindowByte(w, i), WindowByte(w, i + 1), WindowByte(w, i + 2), WindowByte(w, i + 3)};
        if ((header[2] >> 2 & 3) == 3 || header[2] >> 4 == 15) continue;
        uint16_t freeFormat = 0;
        if (header[2] >> 4 == 0) {
            // A free-format stream's length, from the frames that follow; no
            // further than the reach, so that every road measures alike.
            const auto n =
                static_cast<uint32_t>(std::min<uint64_t>({w.available - i, sizeof linear, uint64_t{reach} + 3 - i}));
            if (!decides && n < sizeof linear) return Undecided(i, at);
            for (uint32_t k = 0; k < n; ++k) linear[k] = WindowByte(w, i + k);
            FrameFields h{};
            FillHeaderFields(h, header);
            const int16_t length = FreeFormatLength(linear, static_cast<uint16_t>(n), h);
            if (length <= 0) continue;
            freeFormat = static_cast<uint16_t>(length);
        }
        const StreamIdentity id = IdentityOf(header, freeFormat);
        const uint32_t bytes = StreamFrameBytes(id, w, i);
        if (bytes == 0 || uint64_t{i} + bytes > reach) continue;
        const Trust t = Confirm(id, w, i, bytes);
        if (t == kTrusted) {
            *at = i;
            return true;
        }
        if (t == kUndecided) return Undecided(i, at);
    }
    *at = w.available > 3 ? std::max(from, w.available - 3) : from;
    return false;
}

}  // namespace quarvel
