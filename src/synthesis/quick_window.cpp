// QuickWindow16 and QuickWindow8: each output sample from seven taps of the
// ring with the rounded weights round(D * 256); (acc + 1024) >> 11 removes
// the transform's factor 8 and the weights' factor 256.
#include "synthesis/fixed_point.h"
#include "synthesis/quick_synthesis.h"
#include "synthesis/synthesis_tables.h"

namespace quarvel {

namespace {

// The ring value that row r contributes to output j (h = n / 2).
template <int n>
inline int32_t MappedValue(const int32_t* X, int r, int j) {
    constexpr int h = n / 2;
    if (r % 2 == 0) {
        if (j < h) return X[h + j];
        return j == h ? 0 : -X[3 * h - j];
    }
    if (j < h) return -X[h - j];
    return j == h ? -X[0] : -X[j - h];
}

template <int n>
void QuickWindow(const QuickWeights& weights, const int32_t* ring, uint16_t ringOffset, uint8_t* output, int spacing) {
    constexpr int h = n / 2;
    for (int j = 0; j < n; ++j) {
        const int first = j <= h ? 5 : 4;
        // Sums beyond 32 bits are left open by the design; 64 bits saturate them.
        int64_t acc = 0;
        for (int t = 0; t < 7; ++t) {
            const int r = first + t;
            acc += weights.weight[j][t] * MappedValue<n>(RingBlock<n>(ring, ringOffset, r), r, j);
        }
        StoreSample(output + j * spacing, SaturateSample((acc + 1024) >> 11));
    }
}

}  // namespace

void QuickWindow16(const int32_t* ring, uint16_t ringOffset, uint8_t* output, int spacing) {
    QuickWindow<16>(QuickWindowWeights[0], ring, ringOffset, output, spacing);
}

void QuickWindow8(const int32_t* ring, uint16_t ringOffset, uint8_t* output, int spacing) {
    QuickWindow<8>(QuickWindowWeights[1], ring, ringOffset, output, spacing);
}

}  // namespace quarvel
