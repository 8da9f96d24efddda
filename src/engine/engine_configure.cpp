// SPDX-License-Identifier: BSD-2-Clause
#include <cstring>

#include "engine/engine_state.h"
#include "engine/layer2_tables.h"
#include "stream/frame_geometry.h"
#include "stream/frame_header.h"

namespace quarvel {

namespace {

uint16_t Refuse(EngineState& engine) {
    engine.frameOutputBytes = 0;
    return 0;
}

// Every allocation code of every region is given its class, its kind of
// reading and its bits, whether or not the region is present.
void BuildAllocEntries(EngineState& engine, int table) {
    for (int region = 0; region < kRegionCount; ++region) {
        for (int code = 0; code < 16; ++code) {
            const int c = kRegionClasses[table][region][code];
            const QuantClass& q = kQuantClasses[static_cast<size_t>(c)];
            const SampleReadKind kind = c == 0 ? kZeroSingle : q.grouped ? kGroupedSingle : kUngroupedSingle;
            engine.allocEntries[16 * region + code] = AllocEntry{static_cast<uint8_t>(c), kind};
            engine.allocBits[16 * region + code] = q.bitsPerGranule;
        }
    }
}

// Region counts, total and decoded entries and the allocation entries for a
// table and a frame's channel count.
void DeriveLayout(EngineState& engine, int table, int channels) {
    int limit = (32 >> engine.rate) - 1;  // the top subband a reduced rate could use stays zero
    int total = 0;
    for (int region = 0; region < kRegionCount; ++region) {
        engine.regionEntries[region] = static_cast<uint8_t>(kRegionSubbands[table][region] * channels);
        total += kRegionSubbands[table][region];
    }
    if (total <= limit) limit = total;
    BuildAllocEntries(engine, table);
    engine.allocationTable = static_cast<int16_t>(table);
    engine.frameChannels = static_cast<uint8_t>(channels);
    engine.totalEntries = static_cast<uint8_t>(total * channels);
    engine.decodedEntries = static_cast<uint8_t>(limit * channels);
    // A two-channel frame in a one-channel stream is synthesised as the
    // "Mono" output mixes it; a one-channel frame in a two-channel stream is
    // spread over both channels after its granules.
    const bool mix = channels == 2 && engine.streamChannels == 1;
    engine.frameVariant = mix ? engine.mixVariant : engine.variant;
    engine.frameReferenceVariant = mix ? engine.referenceMixVariant : engine.referenceVariant;
}

uint16_t LayoutKey(int bitrateIndex, int samplingFrequency, int mode) {
    return static_cast<uint16_t>((bitrateIndex & 15) << 12 | (samplingFrequency & 3) << 10 | (mode & 3) << 6);
}

}  // namespace

uint16_t EngineConfigure(EngineState& engine, const FrameFields& header, int16_t frameLength, uint8_t rate,
                         uint8_t precision, uint8_t output, uint8_t format, InstructionSet instructions) {
    engine.frameLength = frameLength;
    if (header.sampling_frequency >= 3) return Refuse(engine);
    // Layer I allows every bit rate and mode, and is decoded at the reference
    // precision only.
    const bool layer1 = LayerOfCode(header.layer) == kLayer1;
    const int table =
        layer1 ? 0 : Layer2AllocationTable(header.ID, header.mode, header.sampling_frequency, header.bitrate_index);
    engine.allocationTable = static_cast<int16_t>(table);
    if (table < 0) return Refuse(engine);
    DecodeChoices c;
    if (!ChoicesFrom(rate, precision, output, format, c)) return Refuse(engine);
    if (layer1 && c.precision != Precision::Reference) return Refuse(engine);

    const bool twoChannels = header.mode != 3;
    // The Reference precision leaves the settings' tables filled, unused.
    const int arithmetic = WritesSixteenBits(c.precision) ? NumberOf(c.precision) : 0;
    const int outputChannels = twoChannels ? ChannelsOf(c.output) : 1;
    const SynthesisVariant* variants = SynthesisVariantsFor(instructions);
    const ReferenceVariant* referenceVariants = ReferenceVariantsFor(instructions);
    if (twoChannels) {
        engine.variant = variants[arithmetic + 4 * output + 16 * rate];
        engine.referenceVariant = referenceVariants[kReferenceOutputKinds * rate + output];
    } else {
        engine.variant = variants[48 + 4 * rate + arithmetic];
        engine.referenceVariant = referenceVariants[kReferenceOutputKinds * rate + 4];
    }
    const uint32_t samples = layer1 ? SamplesPerFrame(kMpeg1, kLayer1) : kSamplesPerFrame;
    engine.frameOutputBytes =
        static_cast<uint16_t>((samples >> rate) * static_cast<uint32_t>(outputChannels) * PcmSampleBytes(c.format));
    engine.mixVariant = variants[arithmetic + 4 * 1 + 16 * rate];
    engine.referenceMixVariant = referenceVariants[kReferenceOutputKinds * rate + 1];
    engine.precision = c.precision;
    engine.format = c.format;
    engine.rate = rate;
    engine.streamChannels = twoChannels ? 2 : 1;
    engine.versionBits = static_cast<uint8_t>((header.ID & 1) << 3 | (header.layer & 3) << 1);
    engine.samplingBits = static_cast<uint8_t>((header.sampling_frequency & 3) << 2);
    engine.freeFormatLength = header.bitrate_index == 0 ? frameLength : int16_t{0};
    engine.layoutKey = LayoutKey(header.bitrate_index, header.sampling_frequency, header.mode);
    engine.saturatedSamples = 0;
    engine.clippedSamples = 0;

    EngineClearSamples(engine);
    // Entries no frame gives scale factors to keep multiplier 0.
    std::memset(engine.multiplier, 0, sizeof engine.multiplier);
    engine.layer1 = layer1;
    SynthesisReset(engine.synth);
    engine.synth.shortFrames = false;
    if (layer1)
        Layer1DeriveLayout(engine, engine.streamChannels);
    else
        DeriveLayout(engine, table, engine.streamChannels);

    return 1;
}

bool EngineAdaptToFrame(EngineState& engine, const uint8_t* header) {
    if (engine.layer1) return Layer1AdaptToFrame(engine, header);
    // Another version, layer or sampling frequency cannot join the output.
    if ((header[1] & 0x0E) != engine.versionBits || (header[2] & 0x0C) != engine.samplingBits) return false;
    const int id = (header[1] >> 3) & 1, bitrateIndex = header[2] >> 4, sf = (header[2] >> 2) & 3;
    const int mode = header[3] >> 6;
    const int table = Layer2AllocationTable(id, mode, sf, bitrateIndex);
    if (table < 0) return false;
    const int16_t length = bitrateIndex == 0 ? engine.freeFormatLength : Layer2FrameLength(id, bitrateIndex, sf);
    if (length <= 0) return false;

    const int channels = mode == 3 ? 1 : 2;
    if (table != engine.allocationTable || channels != engine.frameChannels) {
        DeriveLayout(engine, table, channels);
        // Entries the new layout does not decode must read as zero.
        EngineClearSamples(engine);
    }
    engine.frameLength = length;
    engine.layoutKey = LayoutKey(bitrateIndex, sf, mode);
    return true;
}

uint16_t EngineFrameOutputBytes(const EngineState& engine) { return engine.frameOutputBytes; }

bool EngineLayoutAllowed(const uint8_t* header) {
    if (LayerOfCode(header[1] >> 1) == kLayer1) return header[2] >> 4 != 15 && (header[2] >> 2 & 3) != 3;
    return Layer2AllocationTable((header[1] >> 3) & 1, header[3] >> 6, (header[2] >> 2) & 3, header[2] >> 4) >= 0;
}

}  // namespace quarvel
