#include "engine/sample_operations.h"

#include "engine/layer2_tables.h"

namespace quarvel {

namespace {

using Blocks = int16_t (*)[64];  // the granule's first block; its three samples follow

// The low 16 bits of floor(v x m / 2^shift); the wrap is the design's.
template <int Shift>
inline int16_t Scaled(int32_t v, int32_t m) {
    return static_cast<int16_t>((v * m) >> Shift);
}

template <int Class>
inline void Single(BitReader& r, Blocks b, unsigned e, int32_t m) {
    constexpr QuantClass q = kQuantClasses[Class];
    constexpr int bits = q.codeBits;
    constexpr int32_t centre = (1 << (bits - 1)) - 1;
    int32_t v0, v1, v2;
    if constexpr (3 * bits <= 32) {
        const uint32_t w = r.Read(3 * bits);
        v0 = static_cast<int32_t>(w >> (2 * bits));
        v1 = static_cast<int32_t>((w >> bits) & ((1u << bits) - 1));
        v2 = static_cast<int32_t>(w & ((1u << bits) - 1));
    } else {
        const uint32_t w = r.Read(2 * bits);
        v0 = static_cast<int32_t>(w >> bits);
        v1 = static_cast<int32_t>(w & ((1u << bits) - 1));
        v2 = static_cast<int32_t>(r.Read(bits));
    }
    b[0][e] = Scaled<q.shift>(v0 - centre, m);
    b[1][e] = Scaled<q.shift>(v1 - centre, m);
    b[2][e] = Scaled<q.shift>(v2 - centre, m);
}

template <int Class>
inline void Joint(BitReader& r, Blocks b, unsigned e, int32_t m0, int32_t m1) {
    constexpr QuantClass q = kQuantClasses[Class];
    constexpr int bits = q.codeBits;
    constexpr int32_t centre = (1 << (bits - 1)) - 1;
    for (int k = 0; k < 3; ++k) {
        const int32_t v = static_cast<int32_t>(r.Read(bits)) - centre;
        b[k][e] = Scaled<q.shift>(v, m0);
        b[k][e + 1] = Scaled<q.shift>(v, m1);
    }
}

template <int Class>
inline const DegroupedTriple& Degrouped(BitReader& r) {
    if constexpr (Class == 1) return kDegroup3[r.Read(5)];
    if constexpr (Class == 2) return kDegroup5[r.Read(7)];
    if constexpr (Class == 4) return kDegroup9[r.Read(10)];
}

template <int Class>
inline void SingleGrouped(BitReader& r, Blocks b, unsigned e, int32_t m) {
    constexpr int shift = kQuantClasses[Class].shift;
    const DegroupedTriple& t = Degrouped<Class>(r);
    b[0][e] = Scaled<shift>(t.first, m);
    b[1][e] = Scaled<shift>(t.second, m);
    b[2][e] = Scaled<shift>(t.third, m);
}

template <int Class>
inline void JointGrouped(BitReader& r, Blocks b, unsigned e, int32_t m0, int32_t m1) {
    constexpr int shift = kQuantClasses[Class].shift;
    const DegroupedTriple& t = Degrouped<Class>(r);
    b[0][e] = Scaled<shift>(t.first, m0);
    b[1][e] = Scaled<shift>(t.second, m0);
    b[2][e] = Scaled<shift>(t.third, m0);
    b[0][e + 1] = Scaled<shift>(t.first, m1);
    b[1][e + 1] = Scaled<shift>(t.second, m1);
    b[2][e + 1] = Scaled<shift>(t.third, m1);
}

// Runs the operation list once; the reader lives in registers meanwhile.
inline void RunGranule(const uint8_t* ops, BitReader& r, Blocks b, const int32_t* m, uint32_t skipBits) {
    for (unsigned e = 0;;) {
        switch (ops[e]) {
            case kSingleOps + 0:
                b[0][e] = b[1][e] = b[2][e] = 0;
                e += 1;
                continue;
            case kSingleOps + 1:
                SingleGrouped<1>(r, b, e, m[e]), e += 1;
                continue;
            case kSingleOps + 2:
                SingleGrouped<2>(r, b, e, m[e]), e += 1;
                continue;
            case kSingleOps + 3:
                Single<3>(r, b, e, m[e]), e += 1;
                continue;
            case kSingleOps + 4:
                SingleGrouped<4>(r, b, e, m[e]), e += 1;
                continue;
            case kSingleOps + 5:
                Single<5>(r, b, e, m[e]), e += 1;
                continue;
            case kSingleOps + 6:
                Single<6>(r, b, e, m[e]), e += 1;
                continue;
            case kSingleOps + 7:
                Single<7>(r, b, e, m[e]), e += 1;
                continue;
            case kSingleOps + 8:
                Single<8>(r, b, e, m[e]), e += 1;
                continue;
            case kSingleOps + 9:
                Single<9>(r, b, e, m[e]), e += 1;
                continue;
            case kSingleOps + 10:
                Single<10>(r, b, e, m[e]), e += 1;
                continue;
            case kSingleOps + 11:
                Single<11>(r, b, e, m[e]), e += 1;
                continue;
            case kSingleOps + 12:
                Single<12>(r, b, e, m[e]), e += 1;
                continue;
            case kSingleOps + 13:
                Single<13>(r, b, e, m[e]), e += 1;
                continue;
            case kSingleOps + 14:
                Single<14>(r, b, e, m[e]), e += 1;
                continue;
            case kSingleOps + 15:
                Single<15>(r, b, e, m[e]), e += 1;
                continue;
            case kSingleOps + 16:
                Single<16>(r, b, e, m[e]), e += 1;
                continue;
            case kSingleOps + 17:
                Single<17>(r, b, e, m[e]), e += 1;
                continue;
            case kJointOps + 0:
                b[0][e] = b[1][e] = b[2][e] = 0;
                b[0][e + 1] = b[1][e + 1] = b[2][e + 1] = 0;
                e += 2;
                continue;
            case kJointOps + 1:
                JointGrouped<1>(r, b, e, m[e], m[e + 1]), e += 2;
                continue;
            case kJointOps + 2:
                JointGrouped<2>(r, b, e, m[e], m[e + 1]), e += 2;
                continue;
            case kJointOps + 3:
                Joint<3>(r, b, e, m[e], m[e + 1]), e += 2;
                continue;
            case kJointOps + 4:
                JointGrouped<4>(r, b, e, m[e], m[e + 1]), e += 2;
                continue;
            case kJointOps + 5:
                Joint<5>(r, b, e, m[e], m[e + 1]), e += 2;
                continue;
            case kJointOps + 6:
                Joint<6>(r, b, e, m[e], m[e + 1]), e += 2;
                continue;
            case kJointOps + 7:
                Joint<7>(r, b, e, m[e], m[e + 1]), e += 2;
                continue;
            case kJointOps + 8:
                Joint<8>(r, b, e, m[e], m[e + 1]), e += 2;
                continue;
            case kJointOps + 9:
                Joint<9>(r, b, e, m[e], m[e + 1]), e += 2;
                continue;
            case kJointOps + 10:
                Joint<10>(r, b, e, m[e], m[e + 1]), e += 2;
                continue;
            case kJointOps + 11:
                Joint<11>(r, b, e, m[e], m[e + 1]), e += 2;
                continue;
            case kJointOps + 12:
                Joint<12>(r, b, e, m[e], m[e + 1]), e += 2;
                continue;
            case kJointOps + 13:
                Joint<13>(r, b, e, m[e], m[e + 1]), e += 2;
                continue;
            case kJointOps + 14:
                Joint<14>(r, b, e, m[e], m[e + 1]), e += 2;
                continue;
            case kJointOps + 15:
                Joint<15>(r, b, e, m[e], m[e + 1]), e += 2;
                continue;
            case kJointOps + 16:
                Joint<16>(r, b, e, m[e], m[e + 1]), e += 2;
                continue;
            case kJointOps + 17:
                Joint<17>(r, b, e, m[e], m[e + 1]), e += 2;
                continue;
            case kSkipRest:
                if (skipBits != 0) r.Skip(skipBits);
                return;
            default:
                return;  // end of granule
        }
    }
}

}  // namespace

void RunGranules(EngineState& engine, BitReader& reader) {
    BitReader r = reader;
    Blocks b = engine.samples.block;
    const uint32_t skipBits = engine.skipBits;
    for (int third = 0; third < 3; ++third) {
        // The multipliers hold 16-bit values; read as signed 32-bit factors.
        const int32_t* m = reinterpret_cast<const int32_t*>(engine.multiplier[third]);
        for (int granule = 0; granule < 4; ++granule, b += 3) RunGranule(engine.sampleOps, r, b, m, skipBits);
    }
    reader = r;
}

}  // namespace quarvel
