// The exact transforms: the recursive (Lee) decomposition of the DCT-II with
// the coefficient groups of the 32-entry tables, in Q7 integers (64-bit
// products, rounded) or in single precision.
#include "synthesis/fixed_point.h"
#include "synthesis/precise_synthesis.h"
#include "synthesis/synthesis_tables.h"

namespace quarvel {

namespace {

struct IntegerArithmetic {
    using Value = int32_t;
    static const int32_t* Coefficients() { return TransformCoefficients32; }
    // Under Mix x is the sum L + R, so 64 in place of 128 halves it without dropping a bit: a sum
    // of 3 becomes 192, which is 1.5 in Q7.
    static Value Scale(int32_t x, ReadMode mode) {
        return x * (mode == ReadMode::Mix ? 1 << (kRingFractionBits - 1) : 1 << kRingFractionBits);
    }
    static Value Multiply(Value a, int32_t c) { return MulRound<kTransform32FractionBits>(a, c); }
};

struct FloatArithmetic {
    using Value = float;
    static const float* Coefficients() { return TransformCoefficients32Float; }
    static Value Scale(int32_t x, ReadMode mode) {
        return static_cast<float>(x) * (mode == ReadMode::Mix ? 0.5f : 1.0f);
    }
    static Value Multiply(Value a, float c) { return a * c; }
};

// DCT-II of size m; coefficients points at the group N = m / 2, the smaller
// groups follow it.
template <typename A, int m, typename C>
inline void Lee(const typename A::Value* in, typename A::Value* out, const C* coefficients) {
    using Value = typename A::Value;
    constexpr int half = m / 2;
    Value e[half], o[half], E[half], O[half];
    // Sums of mirrored inputs lead to the even outputs, weighted differences to the odd ones.
    for (int i = 0; i < half; ++i) {
        e[i] = in[i] + in[m - 1 - i];
        o[i] = A::Multiply(in[i] - in[m - 1 - i], coefficients[i]);
    }
    // A half of size 1 is its own transform and ends the recursion, so m must be a power of two.
    if constexpr (half == 1) {
        E[0] = e[0];
        O[0] = o[0];
    } else {
        // Both halves share the next group, half entries further on: for n = 8 the levels read
        // from offsets 0, 4 and 6.
        Lee<A, half>(e, E, coefficients + half);
        Lee<A, half>(o, O, coefficients + half);
    }
    for (int k = 0; k < half; ++k) out[2 * k] = E[k];
    // Each odd output adds two neighbouring O values, and the last stands alone: m = 4 gives E[0],
    // O[0] + O[1], E[1], O[1].
    for (int k = 0; k < half - 1; ++k) out[2 * k + 1] = O[k] + O[k + 1];
    out[m - 1] = O[half - 1];
}

// Transforms straight into the ring block. ringOffset counts bytes and both value types take four,
// hence the division by 4; for n = 8 the coefficients start at entry 24, past the groups of 16 and
// 8.
template <typename A, int n>
void Transform(const int16_t* first, ReadMode mode, typename A::Value* ring, uint16_t ringOffset) {
    int32_t x[n];
    ReadSubbands<n>(first, mode, x);
    typename A::Value in[n];
    for (int i = 0; i < n; ++i) in[i] = A::Scale(x[i], mode);
    // The group N = n / 2 starts at entry 32 - n.
    Lee<A, n>(in, ring + ringOffset / 4, A::Coefficients() + (32 - n));
}

}  // namespace

template <int n>
void IntegerTransform(const int16_t* first, ReadMode mode, int32_t* ring, uint16_t ringOffset) {
    Transform<IntegerArithmetic, n>(first, mode, ring, ringOffset);
}

template <int n>
void FloatTransform(const int16_t* first, ReadMode mode, float* ring, uint16_t ringOffset) {
    Transform<FloatArithmetic, n>(first, mode, ring, ringOffset);
}

// The templates are defined in this unit, so other units can link only the sizes instantiated
// here.
template void IntegerTransform<32>(const int16_t*, ReadMode, int32_t*, uint16_t);
template void IntegerTransform<16>(const int16_t*, ReadMode, int32_t*, uint16_t);
template void IntegerTransform<8>(const int16_t*, ReadMode, int32_t*, uint16_t);
template void FloatTransform<32>(const int16_t*, ReadMode, float*, uint16_t);
template void FloatTransform<16>(const int16_t*, ReadMode, float*, uint16_t);
template void FloatTransform<8>(const int16_t*, ReadMode, float*, uint16_t);

}  // namespace quarvel
