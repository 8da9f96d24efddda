// SPDX-License-Identifier: BSD-2-Clause
#include "engine/sample_operations.h"

#include <cstdint>

#include "engine/layer2_tables.h"

namespace quarvel {

namespace {

// floor(v x m / 2^shift) saturated to 16 bits, counting the samples clipped.
// Values beyond +-1.0 come with scale factors above 1.0 (indices 0-2, and 3
// with an all-ones code); the buffer cannot hold them, so they are clipped
// rather than wrapped to the opposite sign.
template <int Shift, bool Loud>
inline int16_t Scaled(int32_t v, int32_t m, uint32_t& clipped) {
    const int32_t x = (v * m) >> Shift;
    if constexpr (!Loud) return static_cast<int16_t>(x);  // the frame cannot leave the range
    // Rare: a branch that is never taken costs less than a clamp and a count.
    if (__builtin_expect(static_cast<uint32_t>(x + 32768) > 65535u, 0)) {
        ++clipped;
        return x < 0 ? int16_t{-32768} : int16_t{32767};
    }
    return static_cast<int16_t>(x);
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
// loud frames), or the reference precision's single-precision product.
template <bool Loud>
struct DesignScaling {
    using Value = int16_t;
    using Factor = int32_t;
    template <int Shift>
    static Value Scale(int32_t v, Factor m, uint32_t& clipped) {
        return Scaled<Shift, Loud>(v, m, clipped);
    }
};

struct ReferenceScaling {
    using Value = float;
    using Factor = float;
    template <int Shift>
    static Value Scale(int32_t v, Factor m, uint32_t&) {
        return static_cast<float>(v) * m;  // v is exact in single precision, so one rounding
    }
};

// The centred codes as they are read, for timing the reading alone.
struct CodeScaling {
    using Value = int16_t;
    using Factor = int32_t;
    template <int Shift>
    static Value Scale(int32_t v, Factor, uint32_t&) {
        return static_cast<int16_t>(v);
    }
};

template <typename P>
using Blocks = typename P::Value (*)[64];  // the granule's first block; its three samples follow

// The three centred sample values of a three-code class, in as few reads as
// the widths allow (values are the same however the bits are split).
template <int Class>
struct Codes {
    int32_t v[3];
};

template <int Class>
inline Codes<Class> ReadCodes(BitReader& r) {
    constexpr int bits = kQuantClasses[Class].codeBits;
    constexpr int32_t centre = (1 << (bits - 1)) - 1;
    constexpr uint32_t low = (1u << bits) - 1;
    uint32_t c0, c1, c2;
    if constexpr (3 * bits <= 32) {
        const uint32_t w = r.Read(3 * bits);
        c0 = w >> (2 * bits), c1 = (w >> bits) & low, c2 = w & low;
    } else {
        const uint32_t w = r.Read(2 * bits);
        c0 = w >> bits, c1 = w & low, c2 = r.Read(bits);
    }
    return {{static_cast<int32_t>(c0) - centre, static_cast<int32_t>(c1) - centre, static_cast<int32_t>(c2) - centre}};
}

template <int Class, typename P>
inline void Single(BitReader& r, Blocks<P> b, unsigned e, typename P::Factor m, uint32_t& k) {
    constexpr int shift = kQuantClasses[Class].shift;
    const Codes<Class> c = ReadCodes<Class>(r);
    b[0][e] = P::template Scale<shift>(c.v[0], m, k);
    b[1][e] = P::template Scale<shift>(c.v[1], m, k);
    b[2][e] = P::template Scale<shift>(c.v[2], m, k);
}

template <int Class, typename P>
inline void Joint(BitReader& r, Blocks<P> b, unsigned e, typename P::Factor m0, typename P::Factor m1, uint32_t& k) {
    constexpr int shift = kQuantClasses[Class].shift;
    const Codes<Class> c = ReadCodes<Class>(r);
    b[0][e] = P::template Scale<shift>(c.v[0], m0, k);
    b[1][e] = P::template Scale<shift>(c.v[1], m0, k);
    b[2][e] = P::template Scale<shift>(c.v[2], m0, k);
    b[0][e + 1] = P::template Scale<shift>(c.v[0], m1, k);
    b[1][e + 1] = P::template Scale<shift>(c.v[1], m1, k);
    b[2][e + 1] = P::template Scale<shift>(c.v[2], m1, k);
}

template <int Class>
inline const DegroupedTriple& Degrouped(BitReader& r) {
    if constexpr (Class == 1) return kDegroup3[r.Read(5)];
    if constexpr (Class == 2) return kDegroup5[r.Read(7)];
    if constexpr (Class == 4) return kDegroup9[r.Read(10)];
}

template <int Class, typename P>
inline void SingleGrouped(BitReader& r, Blocks<P> b, unsigned e, typename P::Factor m, uint32_t& k) {
    constexpr int shift = kQuantClasses[Class].shift;
    const DegroupedTriple& t = Degrouped<Class>(r);
    b[0][e] = P::template Scale<shift>(t.first, m, k);
    b[1][e] = P::template Scale<shift>(t.second, m, k);
    b[2][e] = P::template Scale<shift>(t.third, m, k);
}

template <int Class, typename P>
inline void JointGrouped(BitReader& r, Blocks<P> b, unsigned e, typename P::Factor m0, typename P::Factor m1,
                         uint32_t& k) {
    constexpr int shift = kQuantClasses[Class].shift;
    const DegroupedTriple& t = Degrouped<Class>(r);
    b[0][e] = P::template Scale<shift>(t.first, m0, k);
    b[1][e] = P::template Scale<shift>(t.second, m0, k);
    b[2][e] = P::template Scale<shift>(t.third, m0, k);
    b[0][e + 1] = P::template Scale<shift>(t.first, m1, k);
    b[1][e + 1] = P::template Scale<shift>(t.second, m1, k);
    b[2][e + 1] = P::template Scale<shift>(t.third, m1, k);
}

// Operation `Op` at list position e; returns the positions it covers.
template <int Op, typename P>
inline unsigned Operate(BitReader& r, Blocks<P> b, unsigned e, const typename P::Factor* m, uint32_t& k) {
    constexpr bool joint = Op >= kJointOps;
    constexpr int cls = joint ? Op - kJointOps : Op;
    if constexpr (cls == 0) {
        b[0][e] = b[1][e] = b[2][e] = 0;
        if constexpr (joint) b[0][e + 1] = b[1][e + 1] = b[2][e + 1] = 0;
    } else if constexpr (kQuantClasses[cls].grouped) {
        if constexpr (joint)
            JointGrouped<cls, P>(r, b, e, m[e], m[e + 1], k);
        else
            SingleGrouped<cls, P>(r, b, e, m[e], k);
    } else {
        if constexpr (joint)
            Joint<cls, P>(r, b, e, m[e], m[e + 1], k);
        else
            Single<cls, P>(r, b, e, m[e], k);
    }
    return joint ? 2 : 1;
}

// Runs the operation list once: each operation jumps straight to the next
// one's code, so every operation has its own well-predicted branch.
template <typename P>
inline void RunGranule(const uint8_t* ops, BitReader& reader, Blocks<P> b, const typename P::Factor* m,
                       uint32_t skipBits, uint32_t& clipped) {
    BitReader r = reader;  // local copies stay in registers
    uint32_t k = 0;
#define QUARVEL_LABEL(op) &&op_##op,
#define QUARVEL_OPERATION(op)                     \
    op_##op : e += Operate<op, P>(r, b, e, m, k); \
    goto* kNext[ops[e]];
    // clang-format off
    static void* const kNext[38] = {
        QUARVEL_LABEL(0) QUARVEL_LABEL(1) QUARVEL_LABEL(2) QUARVEL_LABEL(3) QUARVEL_LABEL(4) QUARVEL_LABEL(5)
        QUARVEL_LABEL(6) QUARVEL_LABEL(7) QUARVEL_LABEL(8) QUARVEL_LABEL(9) QUARVEL_LABEL(10) QUARVEL_LABEL(11)
        QUARVEL_LABEL(12) QUARVEL_LABEL(13) QUARVEL_LABEL(14) QUARVEL_LABEL(15) QUARVEL_LABEL(16) QUARVEL_LABEL(17)
        QUARVEL_LABEL(18) QUARVEL_LABEL(19) QUARVEL_LABEL(20) QUARVEL_LABEL(21) QUARVEL_LABEL(22) QUARVEL_LABEL(23)
        QUARVEL_LABEL(24) QUARVEL_LABEL(25) QUARVEL_LABEL(26) QUARVEL_LABEL(27) QUARVEL_LABEL(28) QUARVEL_LABEL(29)
        QUARVEL_LABEL(30) QUARVEL_LABEL(31) QUARVEL_LABEL(32) QUARVEL_LABEL(33) QUARVEL_LABEL(34) QUARVEL_LABEL(35)
        &&skip_rest, &&end_of_granule};
    unsigned e = 0;
    goto* kNext[ops[0]];
    QUARVEL_OPERATION(0) QUARVEL_OPERATION(1) QUARVEL_OPERATION(2) QUARVEL_OPERATION(3)
    QUARVEL_OPERATION(4) QUARVEL_OPERATION(5) QUARVEL_OPERATION(6) QUARVEL_OPERATION(7)
    QUARVEL_OPERATION(8) QUARVEL_OPERATION(9) QUARVEL_OPERATION(10) QUARVEL_OPERATION(11)
    QUARVEL_OPERATION(12) QUARVEL_OPERATION(13) QUARVEL_OPERATION(14) QUARVEL_OPERATION(15)
    QUARVEL_OPERATION(16) QUARVEL_OPERATION(17) QUARVEL_OPERATION(18) QUARVEL_OPERATION(19)
    QUARVEL_OPERATION(20) QUARVEL_OPERATION(21) QUARVEL_OPERATION(22) QUARVEL_OPERATION(23)
    QUARVEL_OPERATION(24) QUARVEL_OPERATION(25) QUARVEL_OPERATION(26) QUARVEL_OPERATION(27)
    QUARVEL_OPERATION(28) QUARVEL_OPERATION(29) QUARVEL_OPERATION(30) QUARVEL_OPERATION(31)
    QUARVEL_OPERATION(32) QUARVEL_OPERATION(33) QUARVEL_OPERATION(34) QUARVEL_OPERATION(35)
skip_rest:
    r.Skip(skipBits);  // the entries at and above the decode limit
end_of_granule:
    reader = r;
    clipped += k;
    // clang-format on
#undef QUARVEL_LABEL
}

#undef QUARVEL_OPERATION

}  // namespace

void RunGranules(EngineState& engine, BitReader& reader) {
    BitReader r = reader;
    Blocks<DesignScaling<false>> b = engine.samples.block;
    const uint32_t skipBits = engine.skipBits;
    uint32_t clipped = 0;
    for (int third = 0; third < 3; ++third) {
        // Each third's multipliers serve in place, read as signed 32-bit
        // factors (they hold 16-bit values).
        const int32_t* m = reinterpret_cast<const int32_t*>(engine.multiplier[third]);
        for (int granule = 0; granule < 4; ++granule, b += 3)
            engine.loudFrame ? RunGranule<DesignScaling<true>>(engine.sampleOps, r, b, m, skipBits, clipped)
                             : RunGranule<DesignScaling<false>>(engine.sampleOps, r, b, m, skipBits, clipped);
    }
    reader = r;
    engine.saturatedSamples += clipped;
}

void RunReferenceGranules(EngineState& engine, BitReader& reader) {
    BitReader r = reader;
    Blocks<ReferenceScaling> b = engine.referenceSamples.block;
    uint32_t unused = 0;
    for (int third = 0; third < 3; ++third)
        for (int granule = 0; granule < 4; ++granule, b += 3)
            RunGranule<ReferenceScaling>(engine.sampleOps, r, b, engine.referenceMultiplier[third], engine.skipBits,
                                         unused);
    reader = r;
}

void RunCodeGranules(EngineState& engine, BitReader& reader) {
    BitReader r = reader;
    Blocks<CodeScaling> b = engine.samples.block;
    uint32_t unused = 0;
    for (int third = 0; third < 3; ++third) {
        const int32_t* m = reinterpret_cast<const int32_t*>(engine.multiplier[third]);
        for (int granule = 0; granule < 4; ++granule, b += 3)
            RunGranule<CodeScaling>(engine.sampleOps, r, b, m, engine.skipBits, unused);
    }
    reader = r;
}

}  // namespace quarvel
