// SPDX-License-Identifier: BSD-2-Clause
// Layer I: 32 subbands of 12 samples a frame, a 4-bit allocation per subband
// and channel (one shared above the joint-stereo bound), a 6-bit scale
// factor per allocated subband and channel, and samples of allocation + 1
// bits. Decoded at the reference precision only, into the same subband
// buffer and synthesis as Layer II's, 12 blocks instead of 36.
#include <array>
#include <cstring>

#include "engine/engine_state.h"
#include "engine/layer2_tables.h"
#include "stream/frame_geometry.h"
#include "stream/frame_header.h"

namespace quarvel {

namespace {

inline constexpr uint8_t kLayer1Blocks = static_cast<uint8_t>(kBlocksPerFrame / 3);

// The Layer II quantisation class with the same 2^b - 1 levels as a Layer I
// sample of b bits (2 to 15), whose reference multipliers Layer I shares.
constexpr std::array<uint8_t, 16> kClassOfBits = [] {
    std::array<uint8_t, 16> c{};
    c[2] = 1;  // 3 levels
    c[3] = 3;  // 7 levels
    for (int b = 4; b < 16; ++b) c[b] = static_cast<uint8_t>(b + 1);
    return c;
}();
static_assert(kQuantClasses[kClassOfBits[2]].levels == 3 && kQuantClasses[kClassOfBits[3]].levels == 7);
static_assert(kQuantClasses[kClassOfBits[15]].levels == (1u << 15) - 1);

// Subbands below the bound carry a field per channel; intensity stereo's
// bound is 4, 8, 12 or 16 subbands by mode_extension.
int BoundOf(int mode, int modeExtension, int channels) {
    if (channels == 1) return 0;
    return mode == 1 ? 4 * (modeExtension + 1) : 32;
}

}  // namespace

void Layer1DeriveLayout(EngineState& engine, int channels) {
    engine.frameChannels = static_cast<uint8_t>(channels);
    // Below a reduced rate's band the top subband stays zero, as Layer II's.
    engine.decodedEntries = static_cast<uint8_t>(engine.rate == 0 ? 32 : (32 >> engine.rate) - 1);
    engine.totalEntries = static_cast<uint8_t>(32 * channels);
    const bool mix = channels == 2 && engine.streamChannels == 1;
    engine.frameReferenceVariant = mix ? engine.referenceMixVariant : engine.referenceVariant;
    engine.synth.shortFrames = true;
}

bool Layer1AdaptToFrame(EngineState& engine, const uint8_t* header) {
    if ((header[1] & 0x0E) != engine.versionBits || (header[2] & 0x0C) != engine.samplingBits) return false;
    const int bitrateIndex = header[2] >> 4, sf = (header[2] >> 2) & 3, mode = header[3] >> 6;
    if (bitrateIndex == 15 || sf == 3) return false;
    const int16_t length =
        bitrateIndex == 0 ? engine.freeFormatLength : Layer1FrameLength((header[1] >> 3) & 1, bitrateIndex, sf);
    if (length <= 0) return false;
    const int channels = mode == 3 ? 1 : 2;
    if (channels != engine.frameChannels) {
        Layer1DeriveLayout(engine, channels);
        EngineClearSamples(engine);
    }
    engine.frameLength = length;
    engine.layoutKey = static_cast<uint16_t>((header[2] << 8 | header[3]) & 0xFCC0);
    return true;
}

bool Layer1ReadSideInformation(EngineState& engine, const uint8_t* header, BitReader& reader) {
    const int channels = engine.frameChannels;
    const int bound = BoundOf(header[3] >> 6, (header[3] >> 4) & 3, channels);
    uint8_t bits[64];
    unsigned blockBits = 0;
    for (int sb = 0; sb < 32; ++sb) {
        if (sb < bound) {
            for (int ch = 0; ch < 2; ++ch) {
                const uint32_t allocation = reader.Read(4);
                if (allocation == 15) return false;
                bits[2 * sb + ch] = static_cast<uint8_t>(allocation == 0 ? 0 : allocation + 1);
                blockBits += bits[2 * sb + ch];
            }
        } else {
            const uint32_t allocation = reader.Read(4);
            if (allocation == 15) return false;
            bits[2 * sb] = bits[2 * sb + 1] = static_cast<uint8_t>(allocation == 0 ? 0 : allocation + 1);
            blockBits += bits[2 * sb];
        }
    }
    engine.bound = static_cast<uint8_t>(bound);
    engine.granuleBits = static_cast<uint16_t>(blockBits);  // per block; a frame holds 12
    engine.scaleFactorBit = reader.bit;
    for (int sb = 0; sb < 32; ++sb) {
        for (int ch = 0; ch < channels; ++ch) {
            const unsigned e = 2 * sb + ch;
            engine.entryClass[e] = bits[e];
            engine.referenceMultiplier[0][e] =
                bits[e] == 0 ? 0.0f : kReferenceMultipliers[kClassOfBits[bits[e]]][reader.Read(6)];
        }
    }
    engine.loudFrame = false;
    return true;
}

void Layer1RunBlocks(EngineState& engine, BitReader& reader) {
    const int channels = engine.frameChannels;
    const int bound = engine.bound, decoded = engine.decodedEntries;
    // A one-channel frame feeds both channels of a two-channel stream.
    const bool spread = channels < engine.streamChannels;
    for (int b = 0; b < kLayer1Blocks; ++b) {
        float* out = engine.referenceSamples.block[b];
        for (int sb = 0; sb < 32; ++sb) {
            float value[2] = {0.0f, 0.0f};
            if (sb < bound) {
                for (int ch = 0; ch < 2; ++ch) {
                    const uint32_t n = engine.entryClass[2 * sb + ch];
                    if (n == 0) continue;
                    const int32_t centred = static_cast<int32_t>(reader.Read(n)) - ((1 << (n - 1)) - 1);
                    value[ch] = static_cast<float>(centred) * engine.referenceMultiplier[0][2 * sb + ch];
                }
            } else if (const uint32_t n = engine.entryClass[2 * sb]; n != 0) {
                // Above the bound one sample serves every channel, each with its own scale factor.
                const int32_t centred = static_cast<int32_t>(reader.Read(n)) - ((1 << (n - 1)) - 1);
                for (int ch = 0; ch < channels; ++ch)
                    value[ch] = static_cast<float>(centred) * engine.referenceMultiplier[0][2 * sb + ch];
            }
            if (sb >= decoded) value[0] = value[1] = 0.0f;
            if (channels == 2) {
                out[2 * sb] = value[0];
                out[2 * sb + 1] = value[1];
            } else if (spread) {
                out[2 * sb] = out[2 * sb + 1] = value[0];
            } else {
                out[sb] = value[0];
            }
        }
    }
}

}  // namespace quarvel
