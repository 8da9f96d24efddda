// SPDX-License-Identifier: BSD-2-Clause
// Subband samples, synthesis state and the variant table shared by the
// engine and the synthesis filterbank.
#pragma once

#include <cstdint>

#include "stream/frame_geometry.h"
#include "synthesis/instruction_set.h"

namespace quarvel {

// One frame of dequantised subband samples: 36 blocks (3 x granule + sample)
// of 64 values (2 x subband + channel, or the subband for one channel), Q15.
struct SubbandSampleBuffer {
    alignas(64) int16_t block[kBlocksPerFrame][64];
};

// Filterbank memory carried from frame to frame.
struct SynthesisState {
    uint16_t blockPosition;  // byte offset of the block being synthesised
    uint16_t ringOffset;     // byte offset of the newest ring block
    uint8_t blocksLeft;      // blocks still to do in this frame
    bool shortFrames;  // frames of 12 blocks (Layer I) for the reference variants, else 36; kept by SynthesisReset
    uint8_t* outputPosition;  // where the next block's PCM goes
    // Two 4096-byte ring regions, channel 0 then channel 1; a value is a
    // 32-bit integer or a single-precision float according to the variant
    // (the Floating variants use ringFloat, every other variant ring).
    union {
        alignas(64) int32_t ring[2][1024];
        float ringFloat[2][1024];
    };
};

// Synthesises all 36 blocks of one frame into state.outputPosition.
// Requires BuildSynthesisTables to have run once.
using SynthesisVariant = void (*)(const SubbandSampleBuffer& samples, SynthesisState& state);

// The 60 variants built for the baseline instruction set and for AVX2 (on
// processors without AVX2 only the first may run; elsewhere than x86-64
// both are the baseline build): entry 16 * rate + 4 * output + precision
// for two-channel streams, 48 + 4 * rate + precision for single-channel
// streams.
extern const SynthesisVariant PlainSynthesisVariants[60];
extern const SynthesisVariant Avx2SynthesisVariants[60];
// The AVX2 table with the integer windows of full and half rate by AVX-512
// where that is faster, which SynthesisVariantsFor gives for AVX2 where
// ProcessorHasAvx512: the same bytes.
extern const SynthesisVariant Avx512SynthesisVariants[60];

// The table of an instruction set; ChosenSynthesisVariants() is the one an
// engine configured now runs (instruction_set.h).
const SynthesisVariant* SynthesisVariantsFor(InstructionSet set);
inline const SynthesisVariant* ChosenSynthesisVariants() { return SynthesisVariantsFor(ChosenInstructionSet()); }

// Clears both rings and returns the ring offset to 0.
void SynthesisReset(SynthesisState& state);

// Builds the coefficient and window tables the first time (any thread; the
// others wait for it); returns 1.
uint16_t BuildSynthesisTables();

}  // namespace quarvel
