// SPDX-License-Identifier: BSD-2-Clause
// The library-wide decoder: the one decoder the exported roads (file
// conversion, the host's frames, playback) share, with its set-up.
#pragma once

#include <cstdint>

#include "engine/engine.h"
#include "engine/engine_state.h"
#include "quarvel/quarvel.h"
#include "stream/bitstream_block.h"
#include "stream/frame_header.h"
#include "stream/stream_sync.h"

namespace quarvel {

enum DecoderStatus : uint16_t {
    kDecoderReady = 0,
    kDecoderNoFrameLength = 1,
    kDecoderNotLayer2 = 4,
    kDecoderEngineRefused = 5,
};

// One instance is the library's (the exports' context owns it); the roads
// are handed it. Not ready until the first set-up: the status of "no frame"
// keeps re-configuration and frame decoding away from an unconfigured engine.
struct LibraryDecoder {
    FrameFields header{};                     // filled by ParseFrameHeader at set-up
    int16_t frameLength = 0;                  // bytes without the padding slot
    uint16_t status = kDecoderNoFrameLength;  // DecoderStatus of the last set-up or re-configuration
    StreamSync sync{};                        // the stream's bookkeeping from its first frame on
    EngineState engine{};

    // Set by a playback load and by PREPSYNCSOUND, cleared only by STOPPLAY.
    uint8_t busy = 0;
    // The header record (ReadHeaderInfo) of the roads that need a stream's
    // rates before decoder set-up.
    FrameFields headerInfo{};
    // The stream region PREPSYNCSOUND was given; frames inside it are never
    // read past its end.
    const uint8_t* hostRegion = nullptr;
    uint32_t hostRegionBytes = 0;
    // The host's block (INITBSBUFFER), which playback also reads its
    // sources through.
    BitstreamBlock block{};
};

// What decodes in place of the settings' nt where a road takes an
// extension: the settings' precision itself, or the reference precision.
// nt is checked as ever, so a refused value stays refused.
inline constexpr uint8_t kSettingsPrecision = 0xFE;

// Sets the decoder up at a frame start with `available` bytes readable there.
uint16_t DecoderOpen(LibraryDecoder& decoder, const uint8_t* frame, uint16_t available, int16_t nr, int16_t nt,
                     int16_t nc, uint8_t precision = kSettingsPrecision);

// The same with any engine precision (the settings' four or the reference
// precision) and PCM format, for the command's conversions; the exported
// roads take the settings' values through DecoderOpen.
uint16_t DecoderOpenWith(LibraryDecoder& decoder, const uint8_t* frame, uint16_t available, uint8_t nr,
                         uint8_t precision, uint8_t nc, uint8_t format);

// Re-configures the engine for the stream of the last set-up.
uint16_t DecoderReconfigure(LibraryDecoder& decoder, int16_t nr, int16_t nt, int16_t nc,
                            uint8_t precision = kSettingsPrecision);

// The decoder's counts since its set-up.
DecodeCounts DecoderCounts(const LibraryDecoder& decoder);

}  // namespace quarvel
