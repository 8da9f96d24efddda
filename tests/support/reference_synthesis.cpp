// SPDX-License-Identifier: BSD-2-Clause
#include "support/reference_synthesis.h"

#include <cmath>
#include <cstring>

#include "synthesis/synthesis_tables.h"

namespace quarvel::test {

namespace {

// Computes subband synthesis directly from its formulas in double precision, as a yardstick for
// faster code. A cosine matrix is built once and shared. Each block's 32 subband values per
// channel are multiplied by it into the front of that channel's shift register, from which 16
// windowed taps make each output sample. The register carries history from frame to frame, so
// clear it before the first frame and pass frames in stream order.
struct Matrix {
    double n[64][32];
    Matrix() {
        const double pi = 4.0 * std::atan(1.0);
        for (int i = 0; i < 64; ++i)
            for (int k = 0; k < 32; ++k) n[i][k] = std::cos((16 + i) * (2 * k + 1) * pi / 64.0);
    }
};

const Matrix& Matrixing() {
    static const Matrix matrix;
    return matrix;
}

}  // namespace

void ReferenceReset(ReferenceSynthesis& reference) { std::memset(&reference, 0, sizeof(reference)); }

namespace {

// One body serves both sample buffer types. pcm must point to at least `channels` vectors; they
// are appended to, never cleared.
template <typename Buffer>
void SynthesizeFrame(ReferenceSynthesis& reference, const Buffer& samples, int channels, std::vector<double>* pcm) {
    const Matrix& matrix = Matrixing();
    for (int block = 0; block < 36; ++block) {
        for (int c = 0; c < channels; ++c) {
            double* v = reference.v[c];
            // Source and destination overlap, hence memmove. The oldest 64 values drop off the end
            // and v[0..63] is freed for this block.
            std::memmove(v + 64, v, sizeof(double) * (1024 - 64));
            double s[32];
            for (int k = 0; k < 32; ++k) s[k] = samples.block[block][channels == 2 ? 2 * k + c : k];
            for (int i = 0; i < 64; ++i) {
                double sum = 0.0;
                for (int k = 0; k < 32; ++k) sum += matrix.n[i][k] * s[k];
                v[i] = sum;
            }
            double u[512];
            for (int i = 0; i < 8; ++i) {
                for (int j = 0; j < 32; ++j) {
                    // Each 128 values of v give their first and last 32 to u: for i = 1,
                    // v[128..159] goes to u[64..95] and v[224..255] to u[96..127].
                    u[64 * i + j] = v[128 * i + j];
                    u[64 * i + 32 + j] = v[128 * i + 96 + j];
                }
            }
            for (int j = 0; j < 32; ++j) {
                double sum = 0.0;
                for (int i = 0; i < 16; ++i) sum += u[j + 32 * i] * SynthesisWindow[j + 32 * i];
                pcm[c].push_back(sum);
            }
        }
    }
}

}  // namespace

void ReferenceSynthesizeFrame(ReferenceSynthesis& reference, const SubbandSampleBuffer& samples, int channels,
                              std::vector<double>* pcm) {
    SynthesizeFrame(reference, samples, channels, pcm);
}

void ReferenceSynthesizeFrame(ReferenceSynthesis& reference, const ReferenceSampleBuffer& samples, int channels,
                              std::vector<double>* pcm) {
    SynthesizeFrame(reference, samples, channels, pcm);
}

void FillPseudoRandomFrame(SubbandSampleBuffer& samples, uint32_t& seed, int channels, int shift) {
    std::memset(&samples, 0, sizeof(samples));
    for (auto& block : samples.block) {
        for (int i = 0; i < (channels == 2 ? 64 : 32); ++i) {
            seed = seed * 1103515245u + 12345u;
            // The upper half of the seed is used because the low bits of such a generator repeat
            // after short periods.
            int32_t value = static_cast<int32_t>((seed >> 16) & 0xffff) - 32768;
            int subband = channels == 2 ? i / 2 : i;
            block[i] = static_cast<int16_t>(value >> (shift + subband / 8));
        }
    }
}

}  // namespace quarvel::test
