// SPDX-License-Identifier: BSD-2-Clause
#include "engine/scf_crc.h"

#include "engine/engine_state.h"
#include "stream/dab_pad.h"

namespace quarvel {

namespace {

constexpr uint8_t kPolynomial = 0x1D;

void CrcBits(uint8_t& crc, uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
        const bool feedback = ((crc >> 7) ^ (value >> i)) & 1;
        crc = static_cast<uint8_t>(crc << 1);
        if (feedback) crc ^= kPolynomial;
    }
}

unsigned GroupOf(unsigned subband) { return subband < 4 ? 0 : subband < 8 ? 1 : subband < 16 ? 2 : 3; }

// Scale factors each selection pattern sends (none for an entry without allocation).
constexpr uint8_t kSent[kScaleEnd] = {0, 3, 2, 1, 2};

}  // namespace

void ScfCrcWords(const EngineState& engine, BitReader reader, uint8_t words[4]) {
    for (int g = 0; g < 4; ++g) words[g] = 0;
    // Entries are sub-band by sub-band, a channel each (joint pairs too).
    const unsigned channels = engine.frameChannels;
    for (unsigned e = 0; e < engine.totalEntries; ++e) {
        const unsigned group = GroupOf(e / channels);
        for (unsigned k = 0; k < kSent[engine.scaleOps[e]]; ++k) CrcBits(words[group], reader.Read(6) >> 3, 3);
    }
}

void EngineCheckScfCrc(EngineState& engine, BitReader atScaleFactors, const uint8_t* frame, uint32_t bytes) {
    ScfCrcState& s = engine.scfCrc;
    s.last = kScfCrcNone;
    bool empty = true;
    for (unsigned g = 0; g < s.expectedCount; ++g) empty = empty && s.expected[g] == 0;
    if (s.expectedKnown && empty) s.last = kScfCrcUnchecked;
    if (s.expectedKnown && !empty) {
        uint8_t words[4];
        ScfCrcWords(engine, atScaleFactors, words);
        unsigned failed = 0;
        for (unsigned g = 0; g < s.expectedCount; ++g)
            if (words[g] != s.expected[g]) failed |= 1u << g;
        s.last = failed != 0 ? kScfCrcFailed : kScfCrcOk;
        if (failed != 0) {
            ++engine.scfCrcFailures;
            const unsigned channels = engine.frameChannels;
            for (unsigned e = 0; e < engine.totalEntries; ++e) {
                if ((failed >> GroupOf(e / channels) & 1) == 0) continue;
                for (int third = 0; third < 3; ++third) {
                    if (engine.precision == Precision::Reference)
                        engine.referenceMultiplier[third][e] = 0.0f;
                    else
                        engine.multiplier[third][e] = 0;
                }
            }
        }
    }
    const int count = ScfCrcByteCount(frame);
    s.expectedKnown = count != 0 && bytes >= 4 + 2 + static_cast<uint32_t>(count);
    if (!s.expectedKnown) return;
    s.expectedCount = static_cast<uint8_t>(count);
    for (int g = 0; g < count; ++g) s.expected[g] = frame[bytes - 2 - static_cast<uint32_t>(count) + g];
}

}  // namespace quarvel
