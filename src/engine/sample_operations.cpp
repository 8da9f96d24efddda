// SPDX-License-Identifier: BSD-2-Clause
#include "engine/sample_operations.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "engine/layer2_tables.h"

namespace quarvel {

namespace {

// floor(v x m / 2^shift) saturated to 16 bits, counting the samples clipped.
// Values beyond +-1.0 come with scale factors above 1.0 (indices 0-2, and 3
// with an all-ones code); the buffer cannot hold them, so they are clipped
// rather than wrapped to the opposite sign.
template <bool Loud>
inline int16_t Scaled(int32_t v, int32_t m, uint32_t shift, uint32_t& clipped) {
    const int32_t x = (v * m) >> shift;
    if constexpr (!Loud) return static_cast<int16_t>(x);  // the frame cannot leave the range
    const int32_t y = x < -32768 ? -32768 : x > 32767 ? 32767 : x;
    clipped += x != y;
    return static_cast<int16_t>(y);
}

// The product v x m fits 32 bits for every class: |v| is at most 2^(b-1) (an
// all-ones code), m at most twice the class factor (scale factor 2.0).
constexpr bool ProductsFit32Bits() {
    for (int c = 1; c < kQuantClassCount; ++c) {
        const QuantClass& q = kQuantClasses[static_cast<size_t>(c)];
        const int64_t largestValue = q.grouped ? (q.levels - 1) / 2 : int64_t{1} << (q.codeBits - 1);
        const int64_t largestMultiplier = (int64_t{32768} * q.factor) >> 14;
        if (largestValue * largestMultiplier > INT32_MAX) return false;
    }
    return true;
}
static_assert(ProductsFit32Bits());

// From scale-factor index 4 (0.79) on no value leaves the 16-bit range, so a
// frame without smaller indices runs without saturation.
constexpr bool Index4NeverClips() {
    for (int c = 1; c < kQuantClassCount; ++c) {
        const QuantClass& q = kQuantClasses[static_cast<size_t>(c)];
        const int64_t largestValue = q.grouped ? (q.levels - 1) / 2 : int64_t{1} << (q.codeBits - 1);
        if ((largestValue * ((int64_t{kLoudIndexLimitScale} * q.factor) >> 14) >> q.shift) > 32767) return false;
    }
    return true;
}
static_assert(Index4NeverClips());

// How a precision turns a centred sample value and its entry's multiplier
// into a subband sample: the design's 16-bit fixed point (saturated only in
// loud frames), or the reference precision's single-precision product; or,
// for timing the reading alone, the value as it stands.
template <bool Loud>
struct DesignScaling {
    using Value = int16_t;
    using Factor = int32_t;
    static Value Scale(int32_t v, Factor m, uint32_t shift, uint32_t& clipped) {
        return Scaled<Loud>(v, m, shift, clipped);
    }
};

struct ReferenceScaling {
    using Value = float;
    using Factor = float;
    static Value Scale(int32_t v, Factor m, uint32_t, uint32_t&) {
        return static_cast<float>(v) * m;  // v is exact in single precision, so one rounding
    }
};

struct CodeScaling {
    using Value = int16_t;
    using Factor = int32_t;
    static Value Scale(int32_t v, Factor, uint32_t, uint32_t&) { return static_cast<int16_t>(v); }
};

template <typename P>
using Blocks = typename P::Value (*)[64];  // the granule's first block; its three samples follow

// How the codes of a class are taken apart, from the bits that start at an
// entry's first bit: an ungrouped class's three codes from the top, a grouped
// class's codeword from the top, looked up in its degrouping table.
struct ClassRead {
    uint8_t firstShift;   // 64 - code bits
    uint8_t secondShift;  // 64 - 2 x code bits
    uint8_t thirdShift;   // 64 - 3 x code bits
    uint8_t shift;        // of the requantisation
    uint32_t mask;
    int32_t centre;
    const DegroupedTriple* triples;
};

constexpr std::array<ClassRead, kQuantClassCount> kClassReads = [] {
    std::array<ClassRead, kQuantClassCount> t{};
    for (size_t c = 1; c < kQuantClassCount; ++c) {
        const QuantClass& q = kQuantClasses[c];
        const uint32_t bits = q.codeBits;
        t[c].firstShift = static_cast<uint8_t>(64 - bits);
        t[c].secondShift = static_cast<uint8_t>(q.grouped ? 0 : 64 - 2 * bits);
        t[c].thirdShift = static_cast<uint8_t>(q.grouped ? 0 : 64 - 3 * bits);
        t[c].shift = q.shift;
        t[c].mask = (1u << bits) - 1;
        t[c].centre = static_cast<int32_t>((1u << (bits - 1)) - 1);
        t[c].triples = q.levels == 3   ? kDegroup3.data()
                       : q.levels == 5 ? kDegroup5.data()
                       : q.levels == 9 ? kDegroup9.data()
                                       : nullptr;
    }
    return t;
}();

// At least 57 bits from bit p on, from the eight bytes that start with the
// one holding p: one load for an entry's three codes (48 bits at most),
// inside the frame's read window (kFrameReadWindow).
inline uint64_t BitsAt(const uint8_t* base, uint32_t p) {
    uint64_t bytes;
    std::memcpy(&bytes, base + (p >> 3), 8);
    return __builtin_bswap64(bytes) << (p & 7);
}

// One entry's (or joint pair's) samples in all 12 granules, from its first
// bit `at` in granule 0 on, `step` bits a granule: what stays the same over
// the frame (class, multipliers of a third) is looked at once, and the
// granules then take no branch. Codes(at) gives the three centred values.
template <typename P, bool Joint, typename Codes>
inline void RunEntry(Blocks<P> b, unsigned e, uint32_t at, uint32_t step, const typename P::Factor* const* thirds,
                     uint32_t shift, uint32_t& k, Codes codes) {
    for (int third = 0; third < 3; ++third) {
        const typename P::Factor m0 = thirds[third][e];
        const typename P::Factor m1 = Joint ? thirds[third][e + 1] : m0;
        for (int granule = 0; granule < 4; ++granule, b += 3, at += step) {
            const auto [v0, v1, v2] = codes(at);
            b[0][e] = P::Scale(v0, m0, shift, k);
            b[1][e] = P::Scale(v1, m0, shift, k);
            b[2][e] = P::Scale(v2, m0, shift, k);
            if constexpr (Joint) {
                b[0][e + 1] = P::Scale(v0, m1, shift, k);
                b[1][e + 1] = P::Scale(v1, m1, shift, k);
                b[2][e + 1] = P::Scale(v2, m1, shift, k);
            }
        }
    }
}

struct Values {
    int32_t v0, v1, v2;
};

// The entries of one kind. The record is copied: the samples' stores could
// otherwise alias it.
template <typename P, bool Joint>
inline void RunUngrouped(const SampleRead* reads, unsigned n, const uint8_t* base, uint32_t start, uint32_t step,
                         Blocks<P> b, const typename P::Factor* const* thirds, uint32_t& k) {
    for (unsigned i = 0; i < n; ++i) {
        const SampleRead s = reads[i];
        const ClassRead c = kClassReads[s.cls];
        RunEntry<P, Joint>(b, s.first, start + s.offset, step, thirds, c.shift, k, [&](uint32_t p) {
            const uint64_t w = BitsAt(base, p);
            return Values{static_cast<int32_t>(w >> c.firstShift) - c.centre,
                          static_cast<int32_t>((w >> c.secondShift) & c.mask) - c.centre,
                          static_cast<int32_t>((w >> c.thirdShift) & c.mask) - c.centre};
        });
    }
}

template <typename P, bool Joint>
inline void RunGrouped(const SampleRead* reads, unsigned n, const uint8_t* base, uint32_t start, uint32_t step,
                       Blocks<P> b, const typename P::Factor* const* thirds, uint32_t& k) {
    for (unsigned i = 0; i < n; ++i) {
        const SampleRead s = reads[i];
        const ClassRead c = kClassReads[s.cls];
        RunEntry<P, Joint>(b, s.first, start + s.offset, step, thirds, c.shift, k, [&](uint32_t p) {
            const DegroupedTriple t = c.triples[BitsAt(base, p) >> c.firstShift];
            return Values{t.first, t.second, t.third};
        });
    }
}

// A kind of entry with no allocation: its positions are zero.
template <typename P, bool Joint>
inline void RunZero(const SampleRead* reads, unsigned n, Blocks<P> b) {
    for (unsigned i = 0; i < n; ++i) {
        const unsigned e = reads[i].first;
        for (int block = 0; block < 36; ++block) {
            b[block][e] = 0;
            if constexpr (Joint) b[block][e + 1] = 0;
        }
    }
}

// All 12 granules, each kind of entry in its own loop; leaves the reader
// past the last granule.
template <typename P>
inline void RunTwelveGranules(const EngineState& engine, BitReader& reader, Blocks<P> b,
                              const typename P::Factor* const* thirds, uint32_t& clipped) {
    const SampleRead* r = engine.reads;
    const uint8_t* n = engine.readCount;
    const uint8_t* base = reader.base;
    const uint32_t start = reader.bit, step = engine.granuleBits;
    uint32_t k = 0;
    RunUngrouped<P, false>(r, n[kUngroupedSingle], base, start, step, b, thirds, k);
    r += n[kUngroupedSingle];
    RunUngrouped<P, true>(r, n[kUngroupedJoint], base, start, step, b, thirds, k);
    r += n[kUngroupedJoint];
    RunGrouped<P, false>(r, n[kGroupedSingle], base, start, step, b, thirds, k);
    r += n[kGroupedSingle];
    RunGrouped<P, true>(r, n[kGroupedJoint], base, start, step, b, thirds, k);
    r += n[kGroupedJoint];
    RunZero<P, false>(r, n[kZeroSingle], b);
    r += n[kZeroSingle];
    RunZero<P, true>(r, n[kZeroJoint], b);
    reader.bit = start + 12 * step;
    clipped += k;
}

}  // namespace

void RunGranules(EngineState& engine, BitReader& reader) {
    // Each third's multipliers serve in place, read as signed 32-bit factors
    // (they hold 16-bit values).
    const int32_t* thirds[3];
    for (int third = 0; third < 3; ++third) thirds[third] = reinterpret_cast<const int32_t*>(engine.multiplier[third]);
    uint32_t clipped = 0;
    if (engine.loudFrame)
        RunTwelveGranules<DesignScaling<true>>(engine, reader, engine.samples.block, thirds, clipped);
    else
        RunTwelveGranules<DesignScaling<false>>(engine, reader, engine.samples.block, thirds, clipped);
    engine.saturatedSamples += clipped;
}

void RunReferenceGranules(EngineState& engine, BitReader& reader) {
    const float* thirds[3] = {engine.referenceMultiplier[0], engine.referenceMultiplier[1],
                              engine.referenceMultiplier[2]};
    uint32_t unused = 0;
    RunTwelveGranules<ReferenceScaling>(engine, reader, engine.referenceSamples.block, thirds, unused);
}

void RunCodeGranules(EngineState& engine, BitReader& reader) {
    const int32_t* thirds[3];
    for (int third = 0; third < 3; ++third) thirds[third] = reinterpret_cast<const int32_t*>(engine.multiplier[third]);
    uint32_t unused = 0;
    RunTwelveGranules<CodeScaling>(engine, reader, engine.samples.block, thirds, unused);
}

}  // namespace quarvel
