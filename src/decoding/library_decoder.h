// SPDX-License-Identifier: BSD-2-Clause
// Decoder set-up and the per-frame call shared by every road.
#pragma once

#include <cstdint>

#include "engine/engine.h"
#include "quarvel/quarvel.h"
#include "stream/stream_sync.h"

namespace quarvel {

enum DecoderStatus : uint16_t {
    kDecoderReady = 0,
    kDecoderNoFrameLength = 1,
    kDecoderNotLayer2 = 4,
    kDecoderEngineRefused = 5,
};

struct DecoderState {
    FrameHeader header;   // filled by ParseFrameHeader at set-up
    int16_t frameLength;  // bytes without the padding slot
    uint16_t status;      // DecoderStatus of the last set-up or re-configuration
    StreamSync sync;      // the stream's bookkeeping from its first frame on
};
extern DecoderState decoder;

// Set by a playback load and by PREPSYNCSOUND, cleared only by STOPPLAY.
extern uint8_t busyFlag;

// The header-information record filled by the GETMP2HEADINFO parse of the
// roads that need a stream's rates before decoder set-up.
extern FrameHeader headerInfo;

// Sets the decoder up at a frame start with `available` bytes readable there.
uint16_t DecoderOpen(const uint8_t* frame, uint16_t available, int16_t nr, int16_t nt, int16_t nc);

// The same with any engine precision (the settings' four or the reference
// precision) and PCM format, for the command's conversions; the exported
// roads take the settings' values through DecoderOpen.
uint16_t DecoderOpenWith(const uint8_t* frame, uint16_t available, uint8_t nr, uint8_t precision, uint8_t nc,
                         uint8_t format);

// Re-configures the engine for the stream of the last set-up.
uint16_t DecoderReconfigure(int16_t nr, int16_t nt, int16_t nc);

// The decoder's counts since its set-up.
DecodeCounts DecoderCounts();

}  // namespace quarvel
