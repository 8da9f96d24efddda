// SPDX-License-Identifier: BSD-2-Clause
// The engine's one private record: configuration results and per-frame data.
#pragma once

#include <cstdint>

#include "engine/bit_reader.h"
#include "engine/engine.h"
#include "engine/scf_crc.h"
#include "synthesis/decode_choices.h"
#include "synthesis/reference_variants.h"
#include "synthesis/synthesis.h"

namespace quarvel {

enum ScaleOp : uint8_t {
    kScaleNone = 0,
    kScalePattern0 = 1,  // pattern p is kScalePattern0 + p
    kScaleEnd = 5,
};

// The number of the precision beyond the four of the settings (exact
// dequantisation into single-precision subband samples and a synthesis to
// match), for callers of EngineConfigure.
inline constexpr uint8_t kReferencePrecision = static_cast<uint8_t>(Precision::Reference);

// How the granule loop reads an entry's samples: one list of entries per
// kind. A joint pair's kind is the single entry's kind + 1.
enum SampleReadKind : uint8_t {
    kUngroupedSingle = 0,
    kUngroupedJoint = 1,
    kGroupedSingle = 2,
    kGroupedJoint = 3,
    kZeroSingle = 4,  // no allocation: the samples are 0
    kZeroJoint = 5,
};
inline constexpr int kSampleReadKinds = 6;

// What configuration prepares for one allocation code of one region.
struct AllocEntry {
    uint8_t cls;
    uint8_t kind;  // of a single entry
};

// Where one entry's codes lie within a granule and which sample positions
// its values go to: the entry's own, or both of a joint pair. The granule
// loop runs a frame's list of these, kind after kind, with no branch on the
// allocation.
struct SampleRead {
    uint16_t offset;  // bits from the granule's first sample bit
    uint8_t cls;
    uint8_t first;  // a joint pair's second position is the next one
};

// The most entries a frame decodes, and so the most reads: two channels of
// the largest table's 30 subbands.
inline constexpr int kMaxSampleReads = 60;

// Room for every entry position (60 at most). A joint-stereo frame in a
// stream configured for one channel can run a pair past a region's odd end,
// up to 4 positions past the entries in all; those positions never get
// multipliers, so what they write stays 0.
inline constexpr int kEntrySlots = 64;

// Bytes from a frame's first byte that the reader may touch: its bits (35,996
// at most) end inside an aligned word that ends within 4,503 bytes, and every
// read also loads the word after the last one it needs. The granule loop's
// eight-byte loads from the byte that holds an entry's first bit stay inside
// too: the last starts at most 4,499 bytes after the frame's first and so
// ends within 4,507.
inline constexpr uint32_t kFrameReadWindow = 4503 + 4;

struct EngineState {
    // Configuration results, written only by EngineConfigure.
    AllocEntry allocEntries[64];  // region x 16 + allocation code
    uint16_t allocBits[64];       // bits per granule of each of them
    uint8_t regionEntries[4];
    uint8_t totalEntries;
    uint8_t decodedEntries;
    int16_t allocationTable;
    SynthesisVariant variant;
    uint16_t frameOutputBytes;             // 0 while unconfigured or refused
    int16_t frameLength;                   // of the frame being decoded, without its padding slot
    uint8_t rate;                          // the configured rate reduction
    uint8_t streamChannels;                // 1 or 2: the output layout of the stream's first frame
    uint8_t versionBits;                   // header byte 1's ID and layer bits of the stream
    uint8_t samplingBits;                  // header byte 2's sampling_frequency bits of the stream
    int16_t freeFormatLength;              // the learnt length of a free-format stream, 0 when none
    SynthesisVariant mixVariant;           // a one-channel stream's "Mono" mix of a two-channel frame
    Precision precision;                   // the settings' four arithmetics or Reference
    PcmFormat format;                      // of the output
    ReferenceVariant referenceVariant;     // with Precision::Reference, in place of variant
    ReferenceVariant referenceMixVariant;  // and of mixVariant
    bool layer1;                           // a Layer I stream: 12 blocks a frame, the reference precision only

    // The layout of the frame being decoded, derived again only when a
    // frame's bit rate or mode bits differ from the last frame's.
    uint16_t layoutKey;     // header bytes 2-3 masked to bitrate_index, sampling_frequency and mode
    uint8_t frameChannels;  // 1 or 2, the frame's own
    SynthesisVariant frameVariant;
    ReferenceVariant frameReferenceVariant;
    uint64_t saturatedSamples;  // subband samples clipped to 16 bits since configuration
    uint64_t clippedSamples;    // PCM samples held at the format's limit since configuration (reference precision)
    uint64_t scfCrcFailures;    // frames whose DAB ScF-CRC failed

    // Per-frame data.
    uint16_t paddingBit;
    uint8_t bound;
    uint16_t skipBits;
    uint16_t granuleBits;     // sample bits of one granule, decoded and skipped entries alike
    bool loudFrame;           // some scale-factor index is below kLoudIndexLimit: values may need saturating
    uint32_t frameStartByte;  // where the frame read last starts in the memory it was read from
    uint32_t scaleFactorBit;  // and where its scale factors start, for the ScF-CRC
    ScfCrcState scfCrc;
    uint8_t entryClass[kEntrySlots];  // the quantisation class of each entry's allocation
    // The decoded entries by how their samples are read: readCount[k] reads
    // of kind k (SampleReadKind), the kinds in turn.
    uint8_t readCount[kSampleReadKinds];
    SampleRead reads[kMaxSampleReads];
    uint8_t scaleOps[kMaxSampleReads + 1];
    // One precision's multipliers and subband samples at a time: the
    // reference precision's in place of the 16-bit ones.
    union {
        uint32_t multiplier[3][kEntrySlots];        // by third; 16-bit values read as signed 32-bit factors
        float referenceMultiplier[3][kEntrySlots];  // by third, with kReferencePrecision
    };
    union {
        ReferenceSampleBuffer referenceSamples;  // with kReferencePrecision
        SubbandSampleBuffer samples;             // otherwise
    };
    SynthesisState synth;
};

// A copy of a frame that lies too close to the end of its memory for the
// reader's window, or that claims more bits than it holds, word aligned as
// the original: linear memory continues with zeros, the block with its
// start. Held by the call that reads the frame, not by the engine, so that
// a decoder does not carry it between frames.
struct FrameWindow {
    alignas(64) uint8_t bytes[kFrameReadWindow + 5];  // room for the frame's offset within its word
};

// The sync test, this frame's header bits and its side information into the
// operation lists and multipliers; the reader is left at the first sample
// bit, reading the input or `window`. False when no frame starts at the
// input or the engine is unconfigured.
bool EngineReadSideInformation(EngineState& engine, const FrameInput& input, FrameWindow& window, BitReader& reader);

// Re-derives what depends on a frame's bit rate and mode (table, counts,
// allocation entries, frame length) from its header bytes, keeping the
// output format and the synthesis history. False, changing nothing, for a
// frame that cannot join the stream: another version, layer or sampling
// frequency, a refused bit rate and mode pair, a free-format frame in a
// stream whose free-format length is unknown.
bool EngineAdaptToFrame(EngineState& engine, const uint8_t* header);

// Everything of a frame but the synthesis: sync test, side information, the
// 12 granules into engine.samples. Returns what EngineDecodeFrame returns.
uint32_t EngineUnpackFrame(EngineState& engine, const FrameInput& input);

// Layer I's counterparts of the side information and the samples: the
// allocation and scale factors into entryClass (bits per sample, 0 for
// none) and referenceMultiplier[0], by 2 x subband + channel; then the 12
// blocks into referenceSamples. The frame is refused (false) for the
// forbidden allocation code.
bool Layer1ReadSideInformation(EngineState& engine, const uint8_t* header, BitReader& reader);
void Layer1RunBlocks(EngineState& engine, BitReader& reader);

// Layer I's part of EngineConfigure and EngineAdaptToFrame.
void Layer1DeriveLayout(EngineState& engine, int channels);
bool Layer1AdaptToFrame(EngineState& engine, const uint8_t* header);

// Sets every subband sample of either precision to zero (a lost frame's
// slot, a new layout).
void EngineClearSamples(EngineState& engine);

}  // namespace quarvel
