// SPDX-License-Identifier: BSD-2-Clause
// The decoder of quarvel/decoder.h: one stream's whole state, fed in pieces.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/engine_state.h"
#include "quarvel/decoder.h"
#include "quarvel/quarvel.h"
#include "stream/container.h"
#include "stream/frame_geometry.h"
#include "stream/multichannel_header.h"
#include "stream/stream_front.h"
#include "stream/stream_sync.h"
#include "stream/ts_reader.h"
#include "synthesis/deemphasis_filter.h"

namespace quarvel {

// Input held: the bytes that decide the first frame (kFirstFrameWindow) and
// every window the sync asks for (kSyncFrameLookahead at the most) fit, even
// while a possible ID3v1 tag at the end is held back (so a full input never
// waits for bytes it has no room for).
inline constexpr uint32_t kHandleInputBytes = 32768 + 64;
static_assert(kHandleInputBytes >= kSyncFrameLookahead + kTrailingTagBytes);
static_assert(kHandleInputBytes >= kFirstFrameWindow + kId3v1TagBytes);
// One frame of PCM at the most: 1152 samples of two channels, 4 bytes each.
inline constexpr uint32_t kHandlePcmBytes = kSamplesPerFrame * 2 * 4;
inline constexpr uint64_t kUnknownOffset = UINT64_MAX;

enum HandlePhase : uint8_t {
    kPhaseFront,     // passing what precedes the stream
    kPhaseHead,      // waiting to know what the stream is and where its first frame lies
    kPhaseDecoding,  // frames decoded as they are read
    kPhaseEnded,     // the stream has ended; only PCM held is left
    kPhaseFailed,    // the input is no Layer II stream
};

// What the bytes fed are: told by their first bytes.
enum HandleContainer : uint8_t {
    kContainerUndecided,  // the first bytes are held in probe until they tell
    kContainerPlain,      // the MPEG audio stream itself (with tags or a RIFF/WAVE wrapper)
    kContainerTransport,  // a transport stream: the chosen PID's PES payload is the stream
};

}  // namespace quarvel

struct quarvel_decoder {
    quarvel_options options;
    uint8_t phase;
    bool finished;
    int failure;               // the error once failed
    quarvel::StreamKind kind;  // once known
    int32_t tags;              // QUARVEL_TAG_* seen
    uint32_t dropFrames;
    quarvel::InstructionSet instructions;  // of the synthesis, chosen at create
    bool callerMemory;                     // made by quarvel_decoder_init: destroy frees nothing

    quarvel::StreamFront front;
    uint64_t passLeft;   // bytes still to pass over before the stream, beyond those held
    uint64_t inBase;     // source offset of input[0]
    uint64_t fed;        // source offset after the last byte fed
    uint64_t streamEnd;  // source offset after the stream, kUnknownOffset until known
    uint32_t readAt;     // input[readAt, held) is still to be judged
    uint32_t held;
    uint32_t tailHeld;  // the last bytes fed, oldest first, for the tags at the end
    uint8_t tail[quarvel::kTrailingTagBytes];

    quarvel::FrameFields header;  // the first frame's
    int16_t frameLength;
    quarvel::StreamSync sync;
    uint32_t pcmAt;  // pcm[pcmAt, pcmHeld): PCM of a frame not yet handed out
    uint32_t pcmHeld;

    // The per-frame records, with options.on_frame: the last slot decoded,
    // until its PCM is handed out or dropped.
    quarvel_frame_record slot;
    bool slotDecoded;
    uint64_t nextSlot;                          // the number of the next slot handed out
    uint64_t skippedSinceSlot;                  // bytes counted as skipped since the last slot decoded
    quarvel::MultichannelTracker multichannel;  // the extension header's run over the slots recorded

    // A transport stream's reader, in front of all the above: what it hands
    // on is fed to them as the stream.
    uint8_t container;  // HandleContainer
    bool finishOwed;    // finish was called while the reader still held payload to hand on
    bool plainOnly;     // a transport stream is refused (the scanner's: its offsets are the file's)
    uint32_t probeHeld;
    // Stream offsets [from, to) of the zeros handed on for lost payload, oldest first.
    uint8_t spoiledCount;
    uint64_t spoiled[8][2];
    uint8_t probe[quarvel::kTsProbeBytes];
    quarvel::TsReader ts;

    quarvel::EngineState engine;
    quarvel::DeemphasisFilter deemphasis;  // configured with the engine
    alignas(8) uint8_t pcm[quarvel::kHandlePcmBytes];
    uint8_t input[quarvel::kHandleInputBytes];
};

namespace quarvel {

// The memory quarvel_decoder_init asks for: the decoder, and room to align
// it wherever the caller's memory starts.
inline constexpr size_t kHandleMemoryBytes = sizeof(quarvel_decoder) + alignof(quarvel_decoder) - 1;

// The error for an input of that StreamKind that is no Layer II stream.
int StatusForKind(StreamKind kind);

// The stream bytes held from the read position on, up to the stream's end.
StreamWindow HandleWindow(const quarvel_decoder& d);

// Takes the decoder as far as the input held allows before decoding: past
// what precedes the stream, then to the first frame and the set-up.
void AdvanceHandle(quarvel_decoder& d);

// Forgets the input held and the synthesis history, keeping the stream's
// configuration and the counters; `position` is the source offset the next
// byte fed comes from (kUnknownOffset when the caller does not say).
void RestartHandle(quarvel_decoder& d, uint32_t dropFrames, uint64_t position);

// Forgets the slot whose record was not handed out, and the bytes skipped
// before it, when the input starts afresh.
void ForgetSlot(quarvel_decoder& d);

// The work of the quarvel/decoder.h calls of the same names, whose exports
// (src/api/decoder_exports.cpp) check the arguments first: the pointers
// given are valid and the records' struct_size large enough.
quarvel_options DefaultOptions();
int CreateHandle(const quarvel_options* options, quarvel_decoder** decoder);  // options may be nullptr
// In the caller's `bytes` at `memory` (at least kHandleMemoryBytes).
// HandleMemoryBytes: what a decoder with those options needs there; 0 when
// one is out of range. The size does not depend on them yet; hosts pass
// them so that it may.
size_t HandleMemoryBytes(const quarvel_options& options);
int InitHandle(void* memory, size_t bytes, const quarvel_options* options, quarvel_decoder** decoder);
int HandleFeed(quarvel_decoder* d, const void* data, size_t bytes, size_t* taken);
int HandleFinish(quarvel_decoder* d);
int HandleRead(quarvel_decoder* d, void* pcm, size_t capacity, size_t* written);
int HandleStreamInfo(const quarvel_decoder* d, quarvel_stream_info* info);
int HandleCounters(const quarvel_decoder* d, quarvel_counters* counters);
const char* HandleErrorText(const quarvel_decoder* d);

}  // namespace quarvel
