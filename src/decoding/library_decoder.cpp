// SPDX-License-Identifier: BSD-2-Clause
#include "decoding/library_decoder.h"

#include "engine/engine_state.h"
#include "stream/frame_geometry.h"
#include "stream/frame_header.h"
#include "synthesis/synthesis.h"

namespace quarvel {

namespace {

// The engine takes settings as small unsigned values; anything outside
// 0..3 becomes a value it refuses rather than wrapping into range.
uint8_t SettingArgument(int16_t value) { return (value >= 0 && value <= 3) ? static_cast<uint8_t>(value) : 0xFF; }

uint16_t Configure(LibraryDecoder& decoder, uint8_t nr, uint8_t precision, uint8_t nc, uint8_t format) {
    uint16_t ok = EngineConfigure(decoder.engine, decoder.header, decoder.frameLength, nr, precision, nc, format);
    return ok ? kDecoderReady : kDecoderEngineRefused;
}

uint8_t PrecisionArgument(int16_t nt, uint8_t precision) {
    const uint8_t value = SettingArgument(nt);
    return value == 0xFF || precision == kSettingsPrecision ? value : precision;
}

uint16_t Configure(LibraryDecoder& decoder, int16_t nr, int16_t nt, int16_t nc, uint8_t precision) {
    return Configure(decoder, SettingArgument(nr), PrecisionArgument(nt, precision), SettingArgument(nc), kPcmS16);
}

}  // namespace

uint16_t DecoderOpen(LibraryDecoder& decoder, const uint8_t* frame, uint16_t available, int16_t nr, int16_t nt,
                     int16_t nc, uint8_t precision) {
    return DecoderOpenWith(decoder, frame, available, SettingArgument(nr), PrecisionArgument(nt, precision),
                           SettingArgument(nc), kPcmS16);
}

uint16_t DecoderOpenWith(LibraryDecoder& decoder, const uint8_t* frame, uint16_t available, uint8_t nr,
                         uint8_t precision, uint8_t nc, uint8_t format) {
    decoder.status = kDecoderReady;
    decoder.frameLength = ParseFrameHeader(frame, available, decoder.header);
    if (decoder.frameLength == 0) {
        decoder.status = kDecoderNoFrameLength;
    } else if (decoder.header.layer != kLayer2Code) {
        decoder.status = kDecoderNotLayer2;
    } else {
        BuildSynthesisTables();
        decoder.status = Configure(decoder, nr, precision, nc, format);
        const uint16_t freeFormat = decoder.header.bitrate_index == 0 ? static_cast<uint16_t>(decoder.frameLength) : 0;
        decoder.sync = SyncStart(IdentityOf(frame, freeFormat));
    }
    return decoder.status;
}

uint16_t DecoderReconfigure(LibraryDecoder& decoder, int16_t nr, int16_t nt, int16_t nc, uint8_t precision) {
    if (decoder.status != kDecoderReady) return decoder.status;
    decoder.status = Configure(decoder, nr, nt, nc, precision);
    return decoder.status;
}

DecodeCounts DecoderCounts(const LibraryDecoder& decoder) {
    const StreamSync& s = decoder.sync;
    return DecodeCounts{s.framesDecoded, s.framesConcealed, s.bytesSkipped, decoder.engine.saturatedSamples};
}

}  // namespace quarvel
