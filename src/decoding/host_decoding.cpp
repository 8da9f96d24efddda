// SPDX-License-Identifier: BSD-2-Clause
// The host's own frame decoding: PREPSYNCSOUND once, then DECODEANAUDIOFRAME
// per frame, then STOPPLAY.
#include <cstdint>
#include <cstring>

#include "decoding/host_decoding.h"

#include "config/decode_settings.h"
#include "decoding/library_decoder.h"
#include "decoding/pcm_format.h"
#include "decoding/stream_decoding.h"
#include "stream/bitstream_block.h"
#include "stream/frame_geometry.h"
#include "stream/frame_header.h"
#include "stream/header_info.h"

namespace quarvel {
namespace {

bool Contains(const uint8_t* start, uint32_t bytes, const uint8_t* p) {
    auto s = reinterpret_cast<uintptr_t>(start), q = reinterpret_cast<uintptr_t>(p);
    return start != nullptr && q >= s && q - s < bytes;
}

// Bytes a frame held in the host's own memory may be read to: its length as
// its own header gives it (a free-format frame takes the length learnt at
// set-up), or only its header when that gives no Layer II length. A host may
// hold one frame in a buffer of exactly that size; the engine sees zeros past
// it.
uint32_t OwnFrameBytes(const LibraryDecoder& decoder, const uint8_t* frame) {
    if (!IsFrameStart(frame)) return frame[0] == 0xFF ? 2 : 1;  // enough for the sync test
    FrameGeometry g;
    if (!ReadFrameGeometry(frame, &g) || g.layer != kLayer2) return 4;
    if (g.freeFormat) return decoder.frameLength > 0 ? static_cast<uint32_t>(decoder.frameLength) + g.padded : 4;
    return g.frameBytes;
}

// The stream bytes readable at a frame the host hands over.
StreamWindow WindowAt(const LibraryDecoder& decoder, const uint8_t* frame) {
    if (Contains(decoder.hostRegion, decoder.hostRegionBytes, frame)) {
        const auto offset = static_cast<uint32_t>(frame - decoder.hostRegion);
        return StreamWindow{decoder.hostRegion, offset, decoder.hostRegionBytes - offset, false, true};
    }
    const uint8_t* block = decoder.block.data;
    if (Contains(block, kBitstreamBlockBytes, frame))
        return StreamWindow{block, static_cast<uint32_t>(frame - block), kBitstreamBlockBytes, true, true};
    return StreamWindow{frame, 0, OwnFrameBytes(decoder, frame), false, true};
}

}  // namespace

uint16_t PrepareHostDecoding(LibraryDecoder& decoder, const uint8_t* stream, uint32_t byteCount, PCMWAVEFORMAT* format,
                             int16_t nc, int16_t nt, int16_t nr) {
    if (decoder.busy) return 0;
    decoder.busy = 1;

    uint8_t first[4] = {0, 0, 0, 0};
    std::memcpy(first, stream == nullptr ? first : stream, byteCount < 4 ? byteCount : 4);
    FrameFields& headerInfo = decoder.headerInfo;
    ReadHeaderInfo(headerInfo, first);

    int16_t channels = DecodedChannelCount(headerInfo.mode, nc);
    uint16_t pcmBytes = PcmBytesPerFrame(nr, channels);

    decoder.hostRegion = stream;
    decoder.hostRegionBytes = byteCount;
    // A count of 65536 or more would read as 0 in 16 bits; set-up needs at
    // most its 10000-byte window anyway.
    uint16_t available = byteCount > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(byteCount);
    if (DecoderOpen(decoder, stream, available, nr, nt, nc) != kDecoderReady) return pcmBytes;

    *format = MakePcmFormat(channels, OutputSampleRate(headerInfo.ID, headerInfo.sampling_frequency, nr));
    return pcmBytes;
}

uint16_t DecodeHostFrame(LibraryDecoder& decoder, const uint8_t* frame, uint8_t* pcm) {
    if (decoder.status != kDecoderReady) return 0;
    // A damaged position yields one frame of silence and 0; the host's next
    // call at a frame decodes it.
    return static_cast<uint16_t>(DecodeFrameAt(decoder.sync, decoder.engine, WindowAt(decoder, frame), pcm));
}

}  // namespace quarvel
