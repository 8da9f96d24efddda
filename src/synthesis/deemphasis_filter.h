// SPDX-License-Identifier: BSD-2-Clause
// De-emphasis of a stream whose header says its audio was pre-emphasised
// (50/15 us or CCITT J.17): a second-order section per output rate, fitted
// at configuration to the analogue de-emphasis curve, run over the output
// samples after synthesis with its state kept per channel across frames.
#pragma once

#include <cstdint>

#include "synthesis/decode_choices.h"

namespace quarvel {

// The header's emphasis field values that name a curve.
inline constexpr int kEmphasis5015 = 1;
inline constexpr int kEmphasisJ17 = 3;

// y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2].
struct DeemphasisCoefficients {
    double b0, b1, b2, a1, a2;
};

struct DeemphasisFilter {
    bool active;  // false: the output passes untouched
    PcmFormat format;
    uint8_t channels;  // 1 or 2, interleaved
    DeemphasisCoefficients c;
    double state[2][2];  // per channel, transposed direct form
};

// The analogue de-emphasis curve's gain in dB at `hz` (0 dB at DC) for a
// header emphasis value; 0 for values that name no curve.
double AnalogueDeemphasisDb(int emphasis, double hz);

// The section for `emphasis` running at `sampleRate` Hz; false (c untouched)
// when the value names no curve or no stable fit was found.
bool DesignDeemphasis(int emphasis, double sampleRate, DeemphasisCoefficients& c);

// The digital section's gain in dB at `hz` for `sampleRate`.
double DeemphasisResponseDb(const DeemphasisCoefficients& c, double sampleRate, double hz);

// Prepares `f` for a stream: active only when the emphasis value names a
// curve and the design succeeded. The state starts at rest.
void DeemphasisConfigure(DeemphasisFilter& f, int emphasis, uint32_t sampleRate, PcmFormat format, uint32_t channels);

// Forgets the filter's history (a restart or seek), as the synthesis does.
void DeemphasisReset(DeemphasisFilter& f);

// Filters `bytes` bytes of interleaved output in place; integer formats are
// rounded and held at their limits once more, floats keep what they get.
void DeemphasisApply(DeemphasisFilter& f, uint8_t* pcm, uint32_t bytes);

}  // namespace quarvel
