// SPDX-License-Identifier: BSD-2-Clause
// The frame decoding engine as its callers see it.
#pragma once

#include <cstdint>

#include "quarvel/quarvel.h"
#include "stream/frame_header.h"
#include "synthesis/instruction_set.h"

namespace quarvel {

struct EngineState;

// The memory one frame is read from. The engine never reads outside it.
struct FrameInput {
    const uint8_t* base;  // start of the memory that holds the frame
    uint32_t size;        // bytes valid from base; for a ring, 65536
    uint32_t offset;      // the frame's first byte, counted from base
    bool ring;            // positions wrap at 65536 (the bitstream block)
    // The frame's own bytes from offset, when known: a damaged frame that
    // claims more bits than it holds reads zeros past them, so that it
    // decodes the same whatever follows it in memory. 0: read up to size.
    uint32_t frameBytes = 0;
};

// Configures the engine for a stream's first header, its frame length
// (without padding), the settings and the PCM format (PcmFormat: 16-bit
// unless told). 1 when configured, 0 when refused (frameOutputBytes is then
// 0). Precision 0-3 is the settings' arithmetic, 4 the reference precision
// (kReferencePrecision); above 4, an output above 3 or an unknown format is
// refused. The settings' precisions write 16-bit samples, which another
// format receives widened without loss. The synthesis runs the variants of
// `instructions` until the next configuration.
uint16_t EngineConfigure(EngineState& engine, const FrameFields& header, int16_t frameLength, uint8_t rate,
                         uint8_t precision, uint8_t output, uint8_t format = 0,
                         InstructionSet instructions = ChosenInstructionSet());

// Decodes one frame into output (frameOutputBytes bytes). Low 16 bits: input
// bytes the frame occupies; high 16 bits: PCM bytes written. 0 when no frame
// starts at the input. Precondition: a successful EngineConfigure.
uint32_t EngineDecodeFrame(EngineState& engine, const FrameInput& input, uint8_t* output);

// PCM bytes one frame yields under the current configuration (0 when refused).
uint16_t EngineFrameOutputBytes(const EngineState& engine);

// False for a frame header whose bit rate and mode Layer II forbids, which
// the engine refuses whatever the stream (for walks that do not decode).
bool EngineLayoutAllowed(const uint8_t* header);

}  // namespace quarvel
