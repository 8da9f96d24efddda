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

// What decodes in place of the settings' nt where a road takes an
// extension: the settings' precision itself, or the reference precision.
// nt is checked as ever, so a refused value stays refused.
inline constexpr uint8_t kSettingsPrecision = 0xFE;

// Sets the decoder up at a frame start with `available` bytes readable there.
uint16_t DecoderOpen(const uint8_t* frame, uint16_t available, int16_t nr, int16_t nt, int16_t nc,
                     uint8_t precision = kSettingsPrecision);

// The same with any engine precision (the settings' four or the reference
// precision) and PCM format, for the command's conversions; the exported
// roads take the settings' values through DecoderOpen.
uint16_t DecoderOpenWith(const uint8_t* frame, uint16_t available, uint8_t nr, uint8_t precision, uint8_t nc,
                         uint8_t format);

// Re-configures the engine for the stream of the last set-up.
uint16_t DecoderReconfigure(int16_t nr, int16_t nt, int16_t nc, uint8_t precision = kSettingsPrecision);

// The decoder's counts since its set-up.
DecodeCounts DecoderCounts();

// Convenience for linear memory: the frame at base + offset, size bytes valid from base.
inline FrameInput LinearInput(const uint8_t* base, uint32_t size, uint32_t offset) {
    return FrameInput{base, size, offset, false};
}
// The frame at `offset` within the 65536-byte bitstream block.
inline FrameInput BlockInput(const uint8_t* block, uint16_t offset) { return FrameInput{block, 65536, offset, true}; }

}  // namespace quarvel
