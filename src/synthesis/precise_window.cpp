// The precise windows. Outputs j and n - j read the same ring values
// (X[h + j] in even rows, X[h - j] in odd rows), so both are accumulated
// together over contiguous values; output h reads X[0] of the odd rows.
#include "synthesis/fixed_point.h"
#include "synthesis/precise_synthesis.h"
#include "synthesis/synthesis_tables.h"

namespace quarvel {

namespace {

template <int n>
constexpr int RateOf() {
    return n == 32 ? 0 : (n == 16 ? 1 : 2);
}

template <int n, typename Acc>
struct Sums {
    Acc lo[n / 2] = {};  // output j
    Acc hi[n / 2] = {};  // output n - j (index 0 unused)
    Acc mid = 0;         // output h
    Acc At(int k) const { return k < n / 2 ? lo[k] : (k == n / 2 ? mid : hi[n - k]); }
};

// Adds rows first..last of the window to the sums.
template <int n, typename Acc, typename W, typename V>
inline void AccumulateRows(const WindowRows<W>& w, const V* ring, uint16_t ringOffset, int first, int last,
                           Sums<n, Acc>& sums) {
    constexpr int h = n / 2;
    for (int r = first; r <= last; ++r) {
        const V* X = RingBlock<n>(ring, ringOffset, r);
        if (r & 1) {
            for (int j = 0; j < h; ++j) {
                sums.lo[j] += static_cast<Acc>(w.lo[r][j]) * static_cast<Acc>(X[h - j]);
                sums.hi[j] += static_cast<Acc>(w.hi[r][j]) * static_cast<Acc>(X[h - j]);
            }
            sums.mid += static_cast<Acc>(w.mid[r]) * static_cast<Acc>(X[0]);
        } else {
            for (int j = 0; j < h; ++j) {
                sums.lo[j] += static_cast<Acc>(w.lo[r][j]) * static_cast<Acc>(X[h + j]);
                sums.hi[j] += static_cast<Acc>(w.hi[r][j]) * static_cast<Acc>(X[h + j]);
            }
        }
    }
}

// Stores output k = 0..n-1 as toSample(k).
template <int n, typename ToSample>
inline void Emit(uint8_t* output, int spacing, ToSample toSample) {
    for (int k = 0; k < n; ++k) StoreSample(output + k * spacing, toSample(k));
}

// Q7 ring times Q16 window.
constexpr int kIntegerSumBits = kRingFractionBits + kWindowIntFractionBits;

}  // namespace

template <int n>
void IntegerWindow(const int32_t* ring, uint16_t ringOffset, uint8_t* output, int spacing) {
    Sums<n, int64_t> sums;
    AccumulateRows<n>(PreciseWindows[RateOf<n>()].integer, ring, ringOffset, 0, 15, sums);
    Emit<n>(output, spacing, [&](int k) {
        return SaturateSample((sums.At(k) + (int64_t{1} << (kIntegerSumBits - 1))) >> kIntegerSumBits);
    });
}

template <int n>
void FloatWindow(const float* ring, uint16_t ringOffset, uint8_t* output, int spacing) {
    Sums<n, float> sums;
    AccumulateRows<n>(PreciseWindows[RateOf<n>()].floating, ring, ringOffset, 0, 15, sums);
    Emit<n>(output, spacing, [&](int k) { return RoundSample(sums.At(k)); });
}

template <int n>
void MixedWindow(const int32_t* ring, uint16_t ringOffset, uint8_t* output, int spacing) {
    const PreciseWindow& window = PreciseWindows[RateOf<n>()];
    Sums<n, int64_t> outer;
    AccumulateRows<n>(window.mixedInteger, ring, ringOffset, 0, 3, outer);
    AccumulateRows<n>(window.mixedInteger, ring, ringOffset, 12, 15, outer);
    Sums<n, float> central;
    AccumulateRows<n>(window.mixedFloat, ring, ringOffset, 4, 11, central);
    // Combined once per output: central sum in Q7, outer sum in Q23.
    Emit<n>(output, spacing, [&](int k) {
        return RoundSample(std::ldexp(static_cast<double>(central.At(k)), -kRingFractionBits) +
                           std::ldexp(static_cast<double>(outer.At(k)), -kIntegerSumBits));
    });
}

template void IntegerWindow<32>(const int32_t*, uint16_t, uint8_t*, int);
template void IntegerWindow<16>(const int32_t*, uint16_t, uint8_t*, int);
template void IntegerWindow<8>(const int32_t*, uint16_t, uint8_t*, int);
template void FloatWindow<32>(const float*, uint16_t, uint8_t*, int);
template void FloatWindow<16>(const float*, uint16_t, uint8_t*, int);
template void FloatWindow<8>(const float*, uint16_t, uint8_t*, int);
template void MixedWindow<32>(const int32_t*, uint16_t, uint8_t*, int);
template void MixedWindow<16>(const int32_t*, uint16_t, uint8_t*, int);
template void MixedWindow<8>(const int32_t*, uint16_t, uint8_t*, int);

}  // namespace quarvel
