// Source bytes to wave buffers: whole frames, decoded straight from the
// bitstream block into the buffer.
#include <cstring>

#include "api/decoder.h"
#include "engine/engine.h"
#include "playback/playback_routines.h"
#include "stream/bitstream_block.h"

namespace quarvel {
namespace {

constexpr uint32_t kPageBytes = 8192;

// File and "!" sources: the block is a ring of eight pages, each read anew
// from the source once the read pointer has left it.
uint32_t RingFill(uint8_t* buffer) {
    uint32_t n = 0;
    const uint32_t frameBytes = playback.pcmBytesPerFrame;
    while (n + frameBytes < kWaveBufferBytes) {
        uint32_t page = bitstreamReadOffset >> 13;
        FramePcmCounts counts = DecoderFrame(BlockInput(bitstreamBlock, bitstreamReadOffset), buffer + n);
        ++playback.framesDecoded;
        playback.bytesConsumed += counts.inputBytes;
        if (counts.inputBytes == 0) std::memset(buffer + n, 0, frameBytes);
        n += frameBytes;
        bitstreamReadOffset = static_cast<uint16_t>(bitstreamReadOffset + counts.inputBytes);
        if ((bitstreamReadOffset >> 13) != page) ReadSource(bitstreamBlock + kPageBytes * page, kPageBytes);
    }
    return n;
}

// Bytes of the host block from the read pointer to its end.
uint32_t HostBlockLeft() { return kBitstreamBlockBytes - bitstreamReadOffset; }

// The host block is played once, up to its last whole frame.
uint32_t BlockFill(uint8_t* buffer) {
    uint32_t n = 0;
    uint32_t available = HostBlockLeft();
    if (available < playback.maxFrameBytes) return 0;
    while (n + playback.pcmBytesPerFrame < kWaveBufferBytes) {
        FramePcmCounts counts = DecoderFrame(BlockInput(bitstreamBlock, bitstreamReadOffset), buffer + n);
        ++playback.framesDecoded;
        playback.bytesConsumed += counts.inputBytes;
        if (counts.inputBytes == 0) break;
        n += counts.pcmBytes;
        bitstreamReadOffset = static_cast<uint16_t>(bitstreamReadOffset + counts.inputBytes);
        available = available > counts.inputBytes ? available - counts.inputBytes : 0;
        if (available < playback.maxFrameBytes) break;
    }
    return n;
}

}  // namespace

bool HostBlockExhausted() { return HostBlockLeft() < playback.maxFrameBytes; }

uint32_t FillWaveBuffer(WaveRingEntry& entry) {
    uint32_t n = 0;
    // Another road (a file conversion) may have set the one decoder up anew
    // meanwhile; frames of another size would not fit the buffer's count.
    bool sameFrames = EngineFrameOutputBytes(LibraryEngine()) == playback.pcmBytesPerFrame;
    if (entry.buffer != nullptr && bitstreamBlock != nullptr && sameFrames)
        n = playback.sourceKind == kSourceHostBlock ? BlockFill(entry.buffer) : RingFill(entry.buffer);
    entry.header->dwBufferLength = n;
    return n;
}

void FillWaveRing() {
    int i = 0;
    while (i < kWaveRingEntries && FillWaveBuffer(playback.waveRing[i++]) != 0) {
    }
    for (; i < kWaveRingEntries; ++i) playback.waveRing[i].header->dwBufferLength = 0;
}

}  // namespace quarvel
