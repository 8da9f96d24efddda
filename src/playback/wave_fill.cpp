// SPDX-License-Identifier: BSD-2-Clause
// Source bytes to wave buffers: whole frames, decoded straight from the
// bitstream block into the buffer.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "decoding/library_decoder.h"
#include "decoding/stream_decoding.h"
#include "engine/engine.h"
#include "playback/playback_routines.h"
#include "stream/bitstream_block.h"

namespace quarvel {
namespace {

constexpr uint32_t kPageBytes = 8192;

// Moves the read pointer on; every page it leaves is read anew from the
// source, in order, so the block keeps the next 56 KB or more ahead of it.
void AdvanceRing(PlaybackState& playback, BitstreamBlock& block, uint32_t bytes) {
    playback.streamPosition += bytes;
    while (bytes > 0) {
        const uint32_t page = block.readOffset >> 13;
        const uint32_t step = std::min(bytes, kPageBytes - (block.readOffset & (kPageBytes - 1)));
        block.readOffset = static_cast<uint16_t>(block.readOffset + step);
        bytes -= step;
        if ((block.readOffset >> 13) != page) ReadSource(playback, block.data + kPageBytes * page, kPageBytes);
    }
}

// Whole frames (or silence for frames lost to damage) while one more fits
// below the buffer's end. `window` gives the stream bytes at the read
// pointer; `advance` moves it. Returns the PCM bytes.
template <typename Window, typename Advance>
uint32_t FillFrames(PlaybackState& playback, LibraryDecoder& decoder, uint8_t* buffer, Window window, Advance advance) {
    uint32_t n = 0;
    while (n + playback.pcmBytesPerFrame < kWaveBufferBytes) {
        const DecodeRun run =
            DecodeStream(decoder.sync, decoder.engine, window(), buffer + n, kWaveBufferBytes - 1 - n);
        playback.framesDecoded += run.pcmBytes / playback.pcmBytesPerFrame;
        playback.bytesConsumed += run.inputBytes;
        n += run.pcmBytes;
        advance(run.inputBytes);
        if (run.stop == kStopEnd || (run.stop == kStopNeedData && run.inputBytes == 0 && run.pcmBytes == 0)) break;
    }
    return n;
}

// File and "!" sources: the block is a ring of eight pages. Past the
// stream's end the buffer is filled with silence, as the device expects
// buffers until the host stops.
uint32_t RingFill(PlaybackState& playback, LibraryDecoder& decoder, uint8_t* buffer) {
    BitstreamBlock& block = decoder.block;
    auto window = [&playback, &block] {
        const uint32_t ahead = kBitstreamBlockBytes - (block.readOffset & (kPageBytes - 1));
        const uint32_t left =
            playback.streamEnd > playback.streamPosition ? playback.streamEnd - playback.streamPosition : 0;
        return StreamWindow{block.data, block.readOffset, std::min(ahead, left), true, left <= ahead};
    };
    auto advance = [&playback, &block](uint32_t bytes) { AdvanceRing(playback, block, bytes); };
    uint32_t n = FillFrames(playback, decoder, buffer, window, advance);
    const uint32_t frameBytes = playback.pcmBytesPerFrame;
    for (; n + frameBytes < kWaveBufferBytes; n += frameBytes) {
        std::memset(buffer + n, 0, frameBytes);
        ++playback.framesDecoded;
    }
    return n;
}

// A live source: what has arrived is decoded, and nothing else. A buffer
// that gets no frame is not queued, so the device runs dry while the input
// stalls and plays on once frames come again; no silence is made up.
uint32_t LiveFill(PlaybackState& playback, LibraryDecoder& decoder, uint8_t* buffer) {
    BitstreamBlock& block = decoder.block;
    PumpLiveInput(playback, block, false);
    auto window = [&playback, &block] {
        const uint32_t ahead = kBitstreamBlockBytes - (block.readOffset & (kPageBytes - 1));
        const uint32_t left = playback.liveWritten - playback.streamPosition;
        return StreamWindow{block.data, block.readOffset, std::min(ahead, left), true,
                            playback.liveEnded != 0 && left <= ahead};
    };
    auto advance = [&playback, &block](uint32_t bytes) { AdvanceRing(playback, block, bytes); };
    const uint32_t n = FillFrames(playback, decoder, buffer, window, advance);
    if (n == 0 && playback.liveEnded != 0) playback.liveDrained = 1;
    return n;
}

// Bytes of the host block from the read pointer to its end.
uint32_t HostBlockLeft(const BitstreamBlock& block) { return kBitstreamBlockBytes - block.readOffset; }

// The host block is played once, up to its last whole frame.
uint32_t BlockFill(PlaybackState& playback, LibraryDecoder& decoder, uint8_t* buffer) {
    BitstreamBlock& block = decoder.block;
    if (HostBlockLeft(block) < playback.maxFrameBytes) return 0;
    auto window = [&block] { return StreamWindow{block.data, block.readOffset, HostBlockLeft(block), false, true}; };
    auto advance = [&block](uint32_t bytes) { block.readOffset = static_cast<uint16_t>(block.readOffset + bytes); };
    return FillFrames(playback, decoder, buffer, window, advance);
}

}  // namespace

LivePump PumpLiveInput(PlaybackState& playback, BitstreamBlock& block, bool wait) {
    bool got = false;
    while (playback.liveEnded == 0) {
        const uint32_t left = playback.liveWritten - playback.streamPosition;
        const uint32_t room = kBitstreamBlockBytes - (block.readOffset & (kPageBytes - 1)) - left;
        if (room == 0) break;
        pollfd ready{playback.liveFd, POLLIN, 0};
        const int polled = poll(&ready, 1, wait && !got ? -1 : 0);
        if (polled < 0 && errno == EINTR) {
            if (wait && !got) return kLiveInterrupted;
            break;
        }
        if (polled == 0) break;
        const uint32_t at = (block.readOffset + left) & (kBitstreamBlockBytes - 1);
        const ssize_t n = read(playback.liveFd, block.data + at, std::min(room, kBitstreamBlockBytes - at));
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            playback.liveEnded = 1;  // end of input, or an error that ends it
            break;
        }
        playback.liveWritten += static_cast<uint32_t>(n);
        got = true;
    }
    return got ? kLiveRead : kLiveNothing;
}

bool HostBlockExhausted(const PlaybackState& playback, const BitstreamBlock& block) {
    return HostBlockLeft(block) < playback.maxFrameBytes;
}

uint32_t FillWaveBuffer(PlaybackState& playback, LibraryDecoder& decoder, WaveRingEntry& entry) {
    uint32_t n = 0;
    // Another road (a file conversion) may have set the one decoder up anew
    // meanwhile; frames of another size would not fit the buffer's count.
    bool sameFrames = EngineFrameOutputBytes(decoder.engine) == playback.pcmBytesPerFrame;
    if (entry.buffer != nullptr && decoder.block.data != nullptr && sameFrames) switch (playback.sourceKind) {
            case kSourceHostBlock:
                n = BlockFill(playback, decoder, entry.buffer);
                break;
            case kSourceLive:
                n = LiveFill(playback, decoder, entry.buffer);
                break;
            default:
                n = RingFill(playback, decoder, entry.buffer);
                break;
        }
    entry.header->dwBufferLength = n;
    return n;
}

void FillWaveRing(PlaybackState& playback, LibraryDecoder& decoder) {
    int i = 0;
    while (i < kWaveRingEntries && FillWaveBuffer(playback, decoder, playback.waveRing[i++]) != 0) {
    }
    for (; i < kWaveRingEntries; ++i) playback.waveRing[i].header->dwBufferLength = 0;
}

}  // namespace quarvel
