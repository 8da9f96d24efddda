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

// Byte k of a packed count: a count per kind in one register, rather than
// in an array whose increments would chain through memory.
inline unsigned CountOf(uint64_t counts, unsigned kind) { return (counts >> 8 * kind) & 255; }

static_assert(2 * (3 + 8 + 12 + 7) <= kMaxSampleReads, "the largest table's entries in two channels");

// Compiles the allocation fields into the class of each entry and the list
// the granule loop reads, sorted by kind; entries past the bound are joint
// pairs sharing one field, entries at and above the decode limit are passed
// over.
void AllocationPass(EngineState& engine, BitReader& reader) {
    BitReader r = reader;  // in registers: the stores below could alias the caller's
    int decoded = engine.decodedEntries;
    int bound = engine.bound;
    unsigned e = 0, found = 0;
    unsigned skipBits = 0, granuleBits = 0;
    uint64_t counts = 0;
    SampleRead reads[kMaxSampleReads];
    uint8_t kinds[kMaxSampleReads];
    for (int region = 0; region < kRegionCount; ++region) {
        const AllocEntry* row = &engine.allocEntries[16 * region];
        const uint16_t* bitsRow = &engine.allocBits[16 * region];
        const uint32_t width = kRegionFieldBits[region];
        for (int n = engine.regionEntries[region]; n > 0;) {
            const uint32_t code = r.Read(width);
            const AllocEntry entry = row[code];
            const unsigned bits = bitsRow[code];
            const unsigned pair = --bound < 0;  // 1 for a joint pair
            decoded -= 1 + static_cast<int>(pair);
            if (decoded >= 0) {
                const unsigned kind = entry.kind + pair;
                reads[found] = SampleRead{static_cast<uint16_t>(granuleBits), entry.cls, static_cast<uint8_t>(e)};
                kinds[found++] = static_cast<uint8_t>(kind);
                counts += uint64_t{1} << 8 * kind;
            } else {
                skipBits += bits;
            }
            granuleBits += bits;
            engine.entryClass[e] = engine.entryClass[e + pair] = entry.cls;
            e += 1 + pair;
            n -= static_cast<int>(1 + pair);
        }
    }
    // Each kind's reads in entry order, the kinds one after another.
    uint64_t next = 0;
    for (unsigned kind = 0, start = 0; kind < kSampleReadKinds; ++kind) {
        engine.readCount[kind] = static_cast<uint8_t>(CountOf(counts, kind));
        next |= uint64_t{start} << 8 * kind;
        start += CountOf(counts, kind);
    }
    for (unsigned i = 0; i < found; ++i) {
        engine.reads[CountOf(next, kinds[i])] = reads[i];
        next += uint64_t{1} << 8 * kinds[i];
    }
    engine.skipBits = static_cast<uint16_t>(skipBits);
    engine.granuleBits = static_cast<uint16_t>(granuleBits);
    reader = r;
}

void SelectionPass(EngineState& engine, BitReader& reader) {
    BitReader r = reader;
    const unsigned total = engine.totalEntries;
    for (unsigned e = 0; e < total; ++e)
        engine.scaleOps[e] =
            engine.entryClass[e] == 0 ? uint8_t{kScaleNone} : static_cast<uint8_t>(kScalePattern0 + r.Read(2));
    engine.scaleOps[total] = kScaleEnd;
    reader = r;
}

// The scale factors of every entry, read without a branch on the pattern:
// 18 bits are looked at, the pattern's indices used and 6 bits per index
// passed. Entries without allocation pass no bits and, their class factor
// being 0, get multipliers 0 (the granule loop reads none of them). The
// design's multipliers combine the 16-bit scale factor and class factor; the
// reference precision's are exact, by class and index.
template <bool Reference>
void ScaleFactorPass(EngineState& engine, BitReader& reader) {
    // By ScaleOp: bits passed, and where the second and third thirds' index
    // lie in the 18 bits looked at (the first third's is always the top 6).
    static constexpr uint8_t kBits[kScaleEnd] = {0, 18, 12, 6, 12};
    static constexpr uint8_t kSecond[kScaleEnd] = {12, 6, 12, 12, 6};
    static constexpr uint8_t kThird[kScaleEnd] = {12, 0, 6, 12, 6};
    BitReader r = reader;
    const unsigned total = engine.totalEntries;
    uint32_t smallest = 63;
    for (unsigned e = 0; e < total; ++e) {
        const unsigned op = engine.scaleOps[e];
        const uint32_t bits = r.Peek(18);
        r.Skip(kBits[op]);
        const unsigned cls = engine.entryClass[e];
        const uint32_t f = kQuantClasses[cls].factor;
        const uint32_t i0 = bits >> 12, i1 = (bits >> kSecond[op]) & 63, i2 = (bits >> kThird[op]) & 63;
        if constexpr (Reference) {
            const auto& row = kReferenceMultipliers[cls];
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
    reader = r;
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
