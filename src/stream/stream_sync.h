// SPDX-License-Identifier: BSD-2-Clause
// Finding the frames of a stream that may be damaged. A frame start is
// trusted when the header of the frame after it follows at its length; where
// the bytes at the read position are no such frame, the search moves on to
// the next trusted start, and the frame slots lost in between are counted
// out as silence so that the timeline keeps its length. The records are the
// caller's: one per stream.
#pragma once

#include <cstdint>

namespace quarvel {

// Stream bytes readable at the read position: linear memory, or the
// 65536-byte bitstream block, whose positions wrap.
struct StreamWindow {
    const uint8_t* base;
    uint32_t offset;     // the read position within base
    uint32_t available;  // stream bytes readable from there
    bool ring;
    bool final;  // the stream ends after `available` bytes; otherwise more may follow
};

inline uint8_t WindowByte(const StreamWindow& w, uint32_t i) {
    const uint32_t at = w.offset + i;
    return w.base[w.ring ? at & 0xFFFF : at];
}

// The window moved on by `bytes` (at most w.available).
StreamWindow WindowAdvanced(const StreamWindow& w, uint32_t bytes);

// With at least this many bytes in the window the routines below decide
// without asking for more.
inline constexpr uint32_t kSyncLookahead = 8192;
// Whether a frame is trusted, and whether a frame starts inside it, hangs on
// the header after each: two frames of the longest free-format length a
// stream can be set up with (under 10000 bytes), and the header after them.
inline constexpr uint32_t kSyncFrameLookahead = 20480;

// What every frame of a stream shares with its first one.
struct StreamIdentity {
    uint8_t versionBits;        // header byte 1 & 0x0E: ID and layer
    uint8_t samplingBits;       // header byte 2 & 0x0C
    uint16_t freeFormatLength;  // a free-format stream's frame length, learnt once; 0 otherwise
};

// The identity of the stream whose first frame header is `header`.
StreamIdentity IdentityOf(const uint8_t* header, uint16_t freeFormatLength);

// Bytes (padding included) of the frame at `i` when its header belongs to
// the stream; 0 when it does not or its four bytes are not in the window.
uint32_t StreamFrameBytes(const StreamIdentity& id, const StreamWindow& w, uint32_t i);

// One stream's bookkeeping.
struct StreamSync {
    StreamIdentity identity;
    bool started;             // a frame was decoded
    bool damagedHere;         // the frame at the read position was refused: search past it
    bool ended;               // the end was met (its trailing bytes are counted once)
    uint16_t lastKey;         // header bytes 2-3 of the last frame, masked to rate and mode
    uint32_t gapBytes;        // bytes passed over since the last frame, not yet counted as skipped
    uint32_t gapFrameEnd;     // bytes into the gap up to the end of a frame of another stream in it; 0: none
    uint32_t pendingSilence;  // lost frame slots still to conceal
    uint32_t nextFrameAt;     // a trusted frame start already found this far on (0: none known)
    // Bytes [spoiledFrom, spoiledTo) from the read position where the decode
    // loop is next called stand in for input that was lost (a container
    // knows it): a frame over them is refused, its slot concealed. Set by
    // the caller for each call; 0, 0: none.
    uint32_t spoiledFrom;
    uint32_t spoiledTo;
    uint64_t frameBytes;  // bytes of the frames decoded
    uint64_t framesDecoded;
    uint64_t framesConcealed;
    uint64_t bytesSkipped;
    // The CRC-16 of protected frames (the decode loop's; zero: verified).
    uint8_t crcMode;            // CrcMode
    uint8_t crcTrust;           // CrcTrust: what the stream's CRCs were found to be
    uint8_t lastCrc;            // the last frame's check, as the frame records give it (0: none)
    uint8_t crcFailRun;         // sound frames in a row whose CRC failed while undecided
    uint32_t lastAncillaryBit;  // where the last frame's ancillary data starts, 0 when not read
    uint64_t crcErrors;         // protected frames concealed for their CRC
    uint64_t crcUnchecked;      // protected frames decoded unchecked: the stream's CRCs are all wrong
};

enum CrcMode : uint8_t { kCrcVerify, kCrcIgnore };
enum CrcTrust : uint8_t { kCrcUndecided, kCrcTrusted, kCrcUnreliable };

// A fresh record for a stream of that identity.
StreamSync SyncStart(const StreamIdentity& identity);

enum SyncActionKind : uint8_t {
    kSyncFrame,     // a frame of `bytes` at the read position: decode it, then SyncAccept or SyncReject
    kSyncSilence,   // one lost frame slot: silence of one frame, the read position stays
    kSyncSkip,      // move on by `bytes`, no output
    kSyncNeedData,  // more stream is needed at the read position
    kSyncEnd,       // no trusted frame follows: the stream has ended
};

struct SyncAction {
    uint8_t kind;
    uint32_t bytes;
};

// What to do at the window's read position. kSyncNeedData comes only while
// the window is not final and holds fewer than kSyncLookahead bytes, or
// fewer than kSyncFrameLookahead when a free-format frame longer than the
// lookahead's half needs the bytes after it; every
// kSyncSkip moves forward, and one that lands on no frame comes only from a
// window of kSyncLookahead bytes or a final one. Skipped bytes are counted
// once what follows them is known (a frame, or the end).
SyncAction SyncNext(StreamSync& sync, const StreamWindow& w);

// The frame of SyncNext was decoded (`bytes` long), or refused by the engine.
void SyncAccept(StreamSync& sync, const StreamWindow& w, uint32_t bytes);
void SyncReject(StreamSync& sync);

// One frame at the read position with no search (the host's own stepping):
// its bytes when it is to be decoded, 0 when the position is damaged.
uint32_t SyncFrameAt(const StreamSync& sync, const StreamWindow& w);

// How far into a stream (from its first byte after leading tags, or from a
// RIFF/WAVE "data" chunk's first byte) every road looks for its first
// frame: the frame must lie wholly within the first kFirstFrameReach bytes,
// 32678 as the conversion's first block. The header after it, which
// confirms it, may lie just beyond them: kFirstFrameWindow bytes decide.
inline constexpr uint32_t kFirstFrameReach = 32678;
inline constexpr uint32_t kFirstFrameWindow = kFirstFrameReach + 3;

// The first trusted frame start of any stream at or after `from` that ends
// within the window's first `reach` bytes. False when none lies in the
// window (*at is then the first position not examined). In a window that is
// not final and shorter than reach + 3 bytes the search stops at a start
// that the bytes beyond the window would decide.
bool FindFirstFrame(const StreamWindow& w, uint32_t from, uint32_t* at, uint32_t reach = UINT32_MAX);

}  // namespace quarvel
