#include <cstring>

#include "engine/engine_state.h"
#include "engine/layer2_tables.h"

namespace quarvel {

namespace {

uint16_t Refuse(EngineState& engine) {
    engine.frameOutputBytes = 0;
    return 0;
}

// Every allocation code of every region is given its class's operations,
// factor and bits, whether or not the region is present.
void BuildAllocEntries(EngineState& engine, int table) {
    for (int region = 0; region < kRegionCount; ++region) {
        for (int code = 0; code < 16; ++code) {
            const int c = kRegionClasses[table][region][code];
            const QuantClass& q = kQuantClasses[c];
            engine.allocEntries[16 * region + code] = AllocEntry{static_cast<uint16_t>(kSingleOps + c), q.factor,
                                                                 static_cast<uint16_t>(kJointOps + c), q.factor};
            engine.allocBits[16 * region + code] = q.bitsPerGranule;
        }
    }
}

}  // namespace

uint16_t EngineConfigure(EngineState& engine, const FrameHeader& header, int16_t frameLength, uint8_t rate,
                         uint8_t precision, uint8_t output) {
    engine.frameLength = frameLength;
    if (header.sampling_frequency < 0 || header.sampling_frequency >= 3) return Refuse(engine);
    if (header.ID == 0) {
        engine.allocationTable = 4;
    } else {
        // Fields from outside: out-of-range ones index no table.
        if (header.mode < 0 || header.mode > 3 || header.bitrate_index < 0 || header.bitrate_index > 15) {
            engine.allocationTable = -1;
            return Refuse(engine);
        }
        engine.allocationTable =
            kTableSelection[header.mode * 64 + header.sampling_frequency * 16 + header.bitrate_index];
        if (engine.allocationTable < 0) return Refuse(engine);
    }
    // The variant table has entries only for settings 0-3, rates 0-2.
    if (rate > 2 || precision > 3 || output > 3) return Refuse(engine);

    int limit = (32 >> rate) - 1;  // the top subband a reduced rate could use stays zero
    const bool twoChannels = header.mode != 3;
    if (twoChannels) {
        engine.variant = SynthesisVariantTable[precision + 4 * output + 16 * rate];
        engine.frameOutputBytes = static_cast<uint16_t>((4608 >> rate) >> (output != 0 ? 1 : 0));
    } else {
        engine.variant = SynthesisVariantTable[48 + 4 * rate + precision];
        engine.frameOutputBytes = static_cast<uint16_t>(2304 >> rate);
    }

    std::memset(&engine.samples, 0, sizeof engine.samples);
    // Entries no frame gives scale factors to keep multiplier 0.
    std::memset(engine.multiplier, 0, sizeof engine.multiplier);

    const int table = engine.allocationTable;
    int total = 0;
    for (int region = 0; region < kRegionCount; ++region) {
        engine.regionEntries[region] = kRegionSubbands[table][region];
        total += kRegionSubbands[table][region];
    }
    if (total <= limit) limit = total;
    BuildAllocEntries(engine, table);

    const int channels = twoChannels ? 2 : 1;
    for (uint8_t& n : engine.regionEntries) n = static_cast<uint8_t>(n * channels);
    engine.totalEntries = static_cast<uint8_t>(total * channels);
    engine.decodedEntries = static_cast<uint8_t>(limit * channels);

    SynthesisReset(engine.synth);
    return 1;
}

uint16_t EngineFrameOutputBytes(const EngineState& engine) { return engine.frameOutputBytes; }

}  // namespace quarvel
