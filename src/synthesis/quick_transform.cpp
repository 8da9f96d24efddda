// Transform16 and Transform8: the recursive cosine transform with 9-bit
// coefficients and floor shifts, exactly as the Quick synthesis defines it.
#include "synthesis/quick_synthesis.h"
#include "synthesis/synthesis_tables.h"

namespace quarvel {

namespace {

const int32_t* const K = TransformCoefficients16;

// The 4-point step; 181 / 256 stands for the N = 1 coefficient.
void Step4(const int32_t* u, int32_t* out) {
    int32_t p = u[0] + u[3], q = u[1] + u[2];
    int32_t a = ((u[0] - u[3]) * K[12]) >> 9;
    int32_t b = ((u[1] - u[2]) * K[13]) >> 9;
    int32_t d = ((a - b) * 181) >> 8;
    out[0] = p + q;
    out[1] = a + b + d;
    out[2] = ((p - q) * 181) >> 8;
    out[3] = d;
}

// First stage: sums scaled by 8 and differences by K[first + i] >> 6; the
// mix mode halves both (4 and >> 7) so that L + R loses no bit.
template <int n>
void FirstStage(const int16_t* first, ReadMode mode, int first_coefficient, int32_t* e, int32_t* o) {
    int32_t x[n];
    ReadSubbands<n>(first, mode, x);
    const int32_t scale = mode == ReadMode::Mix ? 4 : 8;
    const int shift = mode == ReadMode::Mix ? 7 : 6;
    for (int i = 0; i < n / 2; ++i) {
        e[i] = (x[i] + x[n - 1 - i]) * scale;
        o[i] = ((x[i] - x[n - 1 - i]) * K[first_coefficient + i]) >> shift;
    }
}

// The transform of 8 values z, from its two 4-point halves.
void Transform8Values(const int32_t* z, int32_t* out) {
    int32_t a[4], b[4], pa[4], pb[4];
    for (int i = 0; i < 4; ++i) {
        a[i] = z[i] + z[7 - i];
        b[i] = ((z[i] - z[7 - i]) * K[8 + i]) >> 9;
    }
    Step4(a, pa);
    Step4(b, pb);
    for (int k = 0; k < 4; ++k) out[2 * k] = pa[k];
    for (int k = 0; k < 3; ++k) out[2 * k + 1] = pb[k] + pb[k + 1];
    out[7] = pb[3];
}

}  // namespace

void Transform16(const int16_t* first, ReadMode mode, int32_t* ring, uint16_t ringOffset) {
    int32_t e[8], o[8], ze[8], zo[8];
    FirstStage<16>(first, mode, 0, e, o);
    Transform8Values(e, ze);
    Transform8Values(o, zo);
    int32_t* X = ring + ringOffset / 4;
    for (int k = 0; k < 8; ++k) X[2 * k] = ze[k];
    for (int k = 0; k < 7; ++k) X[2 * k + 1] = zo[k] + zo[k + 1];
    X[15] = zo[7];
}

void Transform8(const int16_t* first, ReadMode mode, int32_t* ring, uint16_t ringOffset) {
    int32_t e[4], o[4], pe[4], po[4];
    FirstStage<8>(first, mode, 8, e, o);
    Step4(e, pe);
    Step4(o, po);
    int32_t* X = ring + ringOffset / 4;
    for (int k = 0; k < 4; ++k) X[2 * k] = pe[k];
    for (int k = 0; k < 3; ++k) X[2 * k + 1] = po[k] + po[k + 1];
    X[7] = po[3];
}

}  // namespace quarvel
