// SPDX-License-Identifier: BSD-2-Clause
#include <algorithm>
#include <cstring>

#include "engine/bit_reader.h"
#include "engine/engine_state.h"
#include "engine/layer2_tables.h"
#include "engine/read_window.h"
#include "engine/sample_operations.h"

namespace quarvel {

namespace {

// Compiles the allocation fields into the factor list and the sample
// operation list; entries past the bound are joint pairs sharing one field.
void AllocationPass(EngineState& engine, BitReader& reader) {
    int decoded = engine.decodedEntries;
    int bound = engine.bound;
    unsigned e = 0;
    unsigned skipBits = 0, granuleBits = 0;
    for (int region = 0; region < kRegionCount; ++region) {
        const AllocEntry* row = &engine.allocEntries[16 * region];
        const uint16_t* bitsRow = &engine.allocBits[16 * region];
        const uint32_t width = kRegionFieldBits[region];
        for (int n = engine.regionEntries[region]; n > 0;) {
            const uint32_t code = reader.Read(width);
            const AllocEntry& entry = row[code];
            granuleBits += bitsRow[code];
            if (--bound >= 0) {
                if (--decoded >= 0) {
                    engine.sampleOps[e] = static_cast<uint8_t>(entry.singleOp);
                } else {
                    engine.sampleOps[e] = kSkipRest;
                    skipBits += bitsRow[code];
                }
                engine.factor[e] = entry.singleFactor;
                engine.entryClass[e] = static_cast<uint8_t>(entry.singleOp);  // single operation c is class c
                e += 1;
                n -= 1;
            } else {
                decoded -= 2;
                if (decoded >= 0) {
                    engine.sampleOps[e] = static_cast<uint8_t>(entry.jointOp);
                } else {
                    engine.sampleOps[e] = kSkipRest;
                    skipBits += bitsRow[code];
                }
                engine.factor[e] = engine.factor[e + 1] = entry.jointFactor;
                engine.entryClass[e] = engine.entryClass[e + 1] = static_cast<uint8_t>(entry.singleOp);
                e += 2;
                n -= 2;
            }
        }
    }
    engine.sampleOps[e] = kEndOfGranule;
    engine.skipBits = static_cast<uint16_t>(skipBits);
    engine.granuleBits = static_cast<uint16_t>(granuleBits);
}

void SelectionPass(EngineState& engine, BitReader& reader) {
    const unsigned total = engine.totalEntries;
    for (unsigned e = 0; e < total; ++e)
        engine.scaleOps[e] =
            engine.factor[e] == 0 ? uint8_t{kScaleNone} : static_cast<uint8_t>(kScalePattern0 + reader.Read(2));
    engine.scaleOps[total] = kScaleEnd;
}

// The scale factors of every entry, read without a branch on the pattern:
// 18 bits are looked at, the pattern's indices used and 6 bits per index
// passed. Entries without allocation pass no bits and, their factor being 0,
// get multipliers 0 (no operation reads them). The design's multipliers
// combine the 16-bit scale factor and class factor; the reference
// precision's are exact, by class and index.
template <bool Reference>
void ScaleFactorPass(EngineState& engine, BitReader& reader) {
    // By ScaleOp: bits passed, and where the second and third thirds' index
    // lie in the 18 bits looked at (the first third's is always the top 6).
    static constexpr uint8_t kBits[kScaleEnd] = {0, 18, 12, 6, 12};
    static constexpr uint8_t kSecond[kScaleEnd] = {12, 6, 12, 12, 6};
    static constexpr uint8_t kThird[kScaleEnd] = {12, 0, 6, 12, 6};
    const unsigned total = engine.totalEntries;
    uint32_t smallest = 63;
    for (unsigned e = 0; e < total; ++e) {
        const unsigned op = engine.scaleOps[e];
        const uint32_t bits = reader.Peek(18);
        reader.Skip(kBits[op]);
        const uint32_t f = engine.factor[e];
        const uint32_t i0 = bits >> 12, i1 = (bits >> kSecond[op]) & 63, i2 = (bits >> kThird[op]) & 63;
        if constexpr (Reference) {
            // Class 0 (factor 0) gives 0, whatever its row says.
            const auto& row = kReferenceMultipliers[f == 0 ? 0 : engine.entryClass[e]];
            engine.referenceMultiplier[0][e] = row[i0];
            engine.referenceMultiplier[1][e] = row[i1];
            engine.referenceMultiplier[2][e] = row[i2];
        } else {
            engine.multiplier[0][e] = (kScaleFactors[i0] * f) >> 14;
            engine.multiplier[1][e] = (kScaleFactors[i1] * f) >> 14;
            engine.multiplier[2][e] = (kScaleFactors[i2] * f) >> 14;
            if (f != 0) smallest = std::min({smallest, i0, i1, i2});
        }
    }
    engine.loudFrame = smallest < kLoudIndexLimit;
}

// A one-channel frame in a two-channel stream: each decoded subband's value
// feeds both channels, as a one-channel stream's would; the rest are zero
// (what lies there is left from the last frame). Going down, no value is
// overwritten before it is read.
template <typename Buffer>
void SpreadSingleChannel(Buffer& samples, int decoded) {
    for (auto& block : samples.block)
        for (int sb = 31; sb >= 0; --sb) block[2 * sb] = block[2 * sb + 1] = sb < decoded ? block[sb] : 0;
}

}  // namespace

namespace {

// The header checks and the side information from the frame's memory.
bool ReadSideInformationFrom(EngineState& engine, const FrameMemory& memory, BitReader& reader) {
    uint8_t header[4];
    std::memcpy(header, memory.base + memory.offset, 4);
    if (header[0] != 0xFF || (header[1] & 0xF0) != 0xF0) return false;

    // The layout is derived again only when the frame's rate or mode bits
    // differ from the last frame's; the version and layer are checked always.
    const uint16_t key = static_cast<uint16_t>((header[2] << 8 | header[3]) & 0xFCC0);
    if ((header[1] & 0x0E) != engine.versionBits) return false;
    if (key != engine.layoutKey && !EngineAdaptToFrame(engine, header)) return false;

    engine.paddingBit = (header[2] >> 1) & 1;
    const bool crc = (header[1] & 1) == 0;
    engine.bound = kBoundEntries[header[3] >> 4];  // mode x 4 + mode_extension

    reader.Start(memory.base, memory.offset + (crc ? 6 : 4));
    if (engine.layer1) {
        engine.frameStartByte = memory.offset;
        return Layer1ReadSideInformation(engine, header, reader);
    }
    AllocationPass(engine, reader);
    SelectionPass(engine, reader);
    engine.frameStartByte = memory.offset;
    engine.scaleFactorBit = reader.bit;
    if (engine.precision == Precision::Reference)
        ScaleFactorPass<true>(engine, reader);
    else
        ScaleFactorPass<false>(engine, reader);
    return true;
}

}  // namespace

bool EngineReadSideInformation(EngineState& engine, const FrameInput& input, FrameWindow& window, BitReader& reader) {
    FrameMemory memory;
    // The header's four bytes must be there: the frame is read on their terms.
    if (!input.ring && (input.offset >= input.size || input.size - input.offset < 4)) return false;
    if (engine.frameOutputBytes == 0 || !FrameMemoryFor(window, input, memory, false)) return false;
    if (!ReadSideInformationFrom(engine, memory, reader)) return false;
    // A frame whose side information and samples fit its own bytes reads the
    // same from any memory; one that claims more is read again from a copy
    // with zeros past its end, whatever follows it.
    if (input.frameBytes == 0) return true;
    const uint64_t bits = uint64_t{reader.bit} - 8 * memory.offset + 12 * uint64_t{engine.granuleBits};
    if (bits <= 8 * uint64_t{input.frameBytes}) return true;
    return FrameMemoryFor(window, input, memory, true) && ReadSideInformationFrom(engine, memory, reader);
}

uint32_t EngineUnpackFrame(EngineState& engine, const FrameInput& input) {
    FrameWindow window;
    BitReader reader;
    if (!EngineReadSideInformation(engine, input, window, reader)) {
        ScfCrcForget(engine.scfCrc);
        return 0;
    }
    if (engine.layer1) {
        Layer1RunBlocks(engine, reader);
        const uint32_t inputBytes = static_cast<uint16_t>(engine.frameLength + 4 * engine.paddingBit);
        return static_cast<uint32_t>(engine.frameOutputBytes) << 16 | inputBytes;
    }
    if (engine.scfCrc.enabled) {
        BitReader atScaleFactors = reader;
        atScaleFactors.bit = engine.scaleFactorBit;
        EngineCheckScfCrc(engine, atScaleFactors, reader.base + engine.frameStartByte,
                          static_cast<uint32_t>(engine.frameLength + engine.paddingBit));
    }
    const bool spread = engine.frameChannels < engine.streamChannels;
    if (engine.precision == Precision::Reference) {
        RunReferenceGranules(engine, reader);
        if (spread) SpreadSingleChannel(engine.referenceSamples, engine.decodedEntries);
    } else {
        RunGranules(engine, reader);
        if (spread) SpreadSingleChannel(engine.samples, engine.decodedEntries);
    }
    const uint32_t inputBytes = static_cast<uint16_t>(engine.frameLength + engine.paddingBit);
    return static_cast<uint32_t>(engine.frameOutputBytes) << 16 | inputBytes;
}

void EngineClearSamples(EngineState& engine) {
    ScfCrcForget(engine.scfCrc);
    std::memset(&engine.referenceSamples, 0, sizeof engine.referenceSamples);  // the larger of the two
}

}  // namespace quarvel
