// SPDX-License-Identifier: BSD-2-Clause
// Source bytes to wave buffers: whole frames, decoded straight from the
// bitstream block into the buffer.
#include <algorithm>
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

bool HostBlockExhausted(const PlaybackState& playback, const BitstreamBlock& block) {
    return HostBlockLeft(block) < playback.maxFrameBytes;
}

uint32_t FillWaveBuffer(PlaybackState& playback, LibraryDecoder& decoder, WaveRingEntry& entry) {
    uint32_t n = 0;
    // Another road (a file conversion) may have set the one decoder up anew
    // meanwhile; frames of another size would not fit the buffer's count.
    bool sameFrames = EngineFrameOutputBytes(decoder.engine) == playback.pcmBytesPerFrame;
    if (entry.buffer != nullptr && decoder.block.data != nullptr && sameFrames)
        n = playback.sourceKind == kSourceHostBlock ? BlockFill(playback, decoder, entry.buffer)
                                                    : RingFill(playback, decoder, entry.buffer);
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
