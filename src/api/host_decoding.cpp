// SPDX-License-Identifier: BSD-2-Clause
// The host's own frame decoding: PREPSYNCSOUND once, then DECODEANAUDIOFRAME
// per frame, then STOPPLAY.
#include <cstdint>
#include <cstring>

#include "api/decoder.h"
#include "api/library_guard.h"
#include "api/library_state.h"
#include "api/pcm_format.h"
#include "api/stream_decoding.h"
#include "config/decode_settings.h"
#include "stream/bitstream_block.h"
#include "stream/frame_header.h"

namespace quarvel {
namespace {

// The stream region PREPSYNCSOUND was given; frames inside it are never read
// past its end.
const uint8_t* hostRegion = nullptr;
uint32_t hostRegionBytes = 0;

bool Contains(const uint8_t* start, uint32_t bytes, const uint8_t* p) {
    auto s = reinterpret_cast<uintptr_t>(start), q = reinterpret_cast<uintptr_t>(p);
    return start != nullptr && q >= s && q - s < bytes;
}

// Bytes a frame held in the host's own memory may be read to: its length as
// its own header gives it (a free-format frame takes the length learnt at
// set-up), or only its header when that gives no Layer II length. A host may
// hold one frame in a buffer of exactly that size; the engine sees zeros past
// it.
uint32_t OwnFrameBytes(const uint8_t* frame) {
    if (!IsFrameStart(frame)) return frame[0] == 0xFF ? 2 : 1;  // enough for the sync test
    FrameHeader header;
    FillHeaderFields(header, frame);
    const uint32_t pad = header.padding_bit & 1;
    if (header.layer != 2 || header.bitrate_index == 15 || header.sampling_frequency == 3) return 4;
    if (header.bitrate_index == 0)
        return decoder.frameLength > 0 ? static_cast<uint32_t>(decoder.frameLength) + pad : 4;
    const int32_t kbps = kBitRateKbps[header.ID & 1][0][header.bitrate_index];
    return static_cast<uint32_t>(kbps * 2880 / kSampleRateDiv50[header.ID & 1][header.sampling_frequency]) + pad;
}

// The stream bytes readable at a frame the host hands over.
StreamWindow WindowAt(const uint8_t* frame) {
    if (Contains(hostRegion, hostRegionBytes, frame)) {
        const auto offset = static_cast<uint32_t>(frame - hostRegion);
        return StreamWindow{hostRegion, offset, hostRegionBytes - offset, false, true};
    }
    if (Contains(bitstreamBlock, kBitstreamBlockBytes, frame))
        return StreamWindow{bitstreamBlock, static_cast<uint32_t>(frame - bitstreamBlock), kBitstreamBlockBytes, true,
                            true};
    return StreamWindow{frame, 0, OwnFrameBytes(frame), false, true};
}

}  // namespace
}  // namespace quarvel

using namespace quarvel;

extern "C" QUARVEL_API uint16_t PREPSYNCSOUND(const uint8_t* stream, uint32_t byteCount, PCMWAVEFORMAT* format,
                                              int16_t nc, int16_t nt, int16_t nr) {
    const LibraryEntry entry;
    if (!entry.admitted()) return 0;
    // Without the record the host could not tell a set-up from a failed one:
    // refused as a busy library is, nothing done.
    if (format == nullptr) return 0;
    if (busyFlag) return 0;
    busyFlag = 1;
    if (stream == nullptr) byteCount = 0;

    uint8_t first[4] = {0, 0, 0, 0};
    std::memcpy(first, stream == nullptr ? first : stream, byteCount < 4 ? byteCount : 4);
    GETMP2HEADINFO(&headerInfo, first);

    int16_t channels = DecodedChannelCount(headerInfo.mode, nc);
    uint16_t pcmBytes = PcmBytesPerFrame(nr, channels);

    hostRegion = stream;
    hostRegionBytes = byteCount;
    // A count of 65536 or more would read as 0 in 16 bits; set-up needs at
    // most its 10000-byte window anyway.
    uint16_t available = byteCount > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(byteCount);
    if (DecoderOpen(stream, available, nr, nt, nc) != kDecoderReady) return pcmBytes;

    *format = MakePcmFormat(channels, OutputSampleRate(headerInfo.ID, headerInfo.sampling_frequency, nr));
    return pcmBytes;
}

extern "C" QUARVEL_API uint16_t DECODEANAUDIOFRAME(const uint8_t* frame, uint8_t* pcm) {
    const LibraryEntry entry;
    if (!entry.admitted()) return 0;
    if (frame == nullptr) return 0;
    if (pcm == nullptr || decoder.status != kDecoderReady) return 0;
    // A damaged position yields one frame of silence and 0; the host's next
    // call at a frame decodes it.
    return static_cast<uint16_t>(DecodeFrameAt(decoder.sync, LibraryEngine(), WindowAt(frame), pcm));
}
