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
    unsigned skipBits = 0;
    for (int region = 0; region < kRegionCount; ++region) {
        const AllocEntry* row = &engine.allocEntries[16 * region];
        const uint16_t* bitsRow = &engine.allocBits[16 * region];
        const uint32_t width = kRegionFieldBits[region];
        for (int n = engine.regionEntries[region]; n > 0;) {
            const uint32_t code = reader.Read(width);
            const AllocEntry& entry = row[code];
            if (--bound >= 0) {
                if (--decoded >= 0) {
                    engine.sampleOps[e] = static_cast<uint8_t>(entry.singleOp);
                } else {
                    engine.sampleOps[e] = kSkipRest;
                    skipBits += bitsRow[code];
                }
                engine.factor[e] = entry.singleFactor;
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
                e += 2;
                n -= 2;
            }
        }
    }
    engine.sampleOps[e] = kEndOfGranule;
    engine.skipBits = static_cast<uint16_t>(skipBits);
}

void SelectionPass(EngineState& engine, BitReader& reader) {
    const unsigned total = engine.totalEntries;
    for (unsigned e = 0; e < total; ++e)
        engine.scaleOps[e] =
            engine.factor[e] == 0 ? uint8_t{kScaleNone} : static_cast<uint8_t>(kScalePattern0 + reader.Read(2));
    engine.scaleOps[total] = kScaleEnd;
}

uint32_t Multiplier(uint32_t index, uint32_t factor) { return (kScaleFactors[index] * factor) >> 14; }

void ScaleFactorPass(EngineState& engine, BitReader& reader) {
    for (unsigned e = 0;; ++e) {
        const uint32_t f = engine.factor[e];
        uint32_t a, b, c;
        switch (engine.scaleOps[e]) {
            case kScaleNone:
                continue;
            case kScalePattern0 + 0:
                a = reader.Read(6), b = reader.Read(6), c = reader.Read(6);
                break;
            case kScalePattern0 + 1:
                a = reader.Read(6), c = reader.Read(6), b = a;
                break;
            case kScalePattern0 + 2:
                a = b = c = reader.Read(6);
                break;
            case kScalePattern0 + 3:
                a = reader.Read(6), b = c = reader.Read(6);
                break;
            default:
                return;
        }
        engine.multiplier[0][e] = Multiplier(a, f);
        engine.multiplier[1][e] = Multiplier(b, f);
        engine.multiplier[2][e] = Multiplier(c, f);
    }
}

}  // namespace

bool EngineReadSideInformation(EngineState& engine, const FrameInput& input, BitReader& reader) {
    FrameMemory memory;
    if (engine.frameOutputBytes == 0 || !FrameMemoryFor(engine, input, memory)) return false;
    uint8_t header[4];
    for (uint32_t i = 0; i < 4; ++i) header[i] = memory.base[(memory.offset + i) & memory.mask];
    if (header[0] != 0xFF || (header[1] & 0xF0) != 0xF0) return false;

    engine.paddingBit = (header[2] >> 1) & 1;
    const bool crc = (header[1] & 1) == 0;
    engine.bound = kBoundEntries[header[3] >> 4];  // mode x 4 + mode_extension

    reader.Start(memory.base, memory.mask, memory.offset + (crc ? 6 : 4));
    AllocationPass(engine, reader);
    SelectionPass(engine, reader);
    ScaleFactorPass(engine, reader);
    return true;
}

uint32_t EngineUnpackFrame(EngineState& engine, const FrameInput& input) {
    BitReader reader;
    if (!EngineReadSideInformation(engine, input, reader)) return 0;
    RunGranules(engine, reader);
    const uint32_t inputBytes = static_cast<uint16_t>(engine.frameLength + engine.paddingBit);
    return static_cast<uint32_t>(engine.frameOutputBytes) << 16 | inputBytes;
}

}  // namespace quarvel
