// SPDX-License-Identifier: BSD-2-Clause
// A first-order analogue shelf has no first-order digital twin near half
// the sampling rate: the bilinear transform squeezes it and an impulse
// invariant one folds it. So the squared magnitude is fitted instead, as
// a ratio of quadratics in cos(w), by least squares over the band that
// matters, reweighted a few times so that the fit's error approaches the
// relative (dB) error; the fitted numerator and denominator are then split
// into their minimum-phase first-order factors. Done once per stream.
#include "synthesis/deemphasis_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace quarvel {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The curves' time constants in seconds: a pole at 1/t1, a zero at 1/t2.
// CCITT J.17 states its pre-emphasis as the insertion loss
// 10 log10((75 + (w/3000)^2) / (1 + (w/3000)^2)) dB, whose inverse
// normalised to 0 dB at DC has its pole at 3000 rad/s and its zero at
// 3000 sqrt(75) rad/s.
bool TimeConstants(int emphasis, double& t1, double& t2) {
    switch (emphasis) {
        case kEmphasis5015:
            t1 = 50e-6;
            t2 = 15e-6;
            return true;
        case kEmphasisJ17:
            t1 = 1.0 / 3000.0;
            t2 = 1.0 / (3000.0 * std::sqrt(75.0));
            return true;
        default:
            return false;
    }
}

double AnaloguePower(double t1, double t2, double hz) {
    const double w = 2.0 * kPi * hz;
    return (1.0 + w * w * t2 * t2) / (1.0 + w * w * t1 * t1);
}

// Gaussian elimination with partial pivoting on a 5 x 5 system.
bool Solve5(double a[5][6], double x[5]) {
    for (int i = 0; i < 5; ++i) {
        int p = i;
        for (int r = i + 1; r < 5; ++r)
            if (std::fabs(a[r][i]) > std::fabs(a[p][i])) p = r;
        if (std::fabs(a[p][i]) < 1e-300) return false;
        for (int k = 0; k < 6; ++k) std::swap(a[i][k], a[p][k]);
        for (int r = 0; r < 5; ++r) {
            if (r == i) continue;
            const double m = a[r][i] / a[i][i];
            for (int k = i; k < 6; ++k) a[r][k] -= m * a[i][k];
        }
    }
    for (int i = 0; i < 5; ++i) x[i] = a[i][5] / a[i][i];
    return true;
}

// Splits k0 + k1 c + k2 c^2 (c = cos w), positive on [-1, 1], into
// gain * |1 - r1 z^-1|^2 |1 - r2 z^-1|^2 with |r| < 1, using
// |1 - r z^-1|^2 = 1 + r^2 - 2 r c. False when a root in c lies within
// [-1, 1] or is complex (the fit is then no valid squared magnitude).
bool SplitFactors(double k0, double k1, double k2, double& gain, double r[2]) {
    if (std::fabs(k2) < 1e-12) return false;
    const double disc = k1 * k1 - 4.0 * k2 * k0;
    if (disc < 0.0) return false;
    const double s = std::sqrt(disc);
    const double roots[2] = {(-k1 + s) / (2.0 * k2), (-k1 - s) / (2.0 * k2)};
    gain = k2;
    for (int i = 0; i < 2; ++i) {
        const double c = roots[i];
        if (std::fabs(c) <= 1.0) return false;
        r[i] = c - std::copysign(std::sqrt(c * c - 1.0), c);
        // (1 + r^2 - 2 r c') = -2 r (c' - c)
        gain /= -2.0 * r[i];
    }
    return gain > 0.0;
}

// The band fitted reaches a little beyond the 0.45 of the sampling rate
// the response is held to, so that the fit's edge is outside it.
constexpr int kFitPoints = 64;
constexpr double kFitTop = 0.47;
constexpr int kFitRounds = 6;

}  // namespace

double AnalogueDeemphasisDb(int emphasis, double hz) {
    double t1 = 0, t2 = 0;
    if (!TimeConstants(emphasis, t1, t2)) return 0.0;
    return 10.0 * std::log10(AnaloguePower(t1, t2, hz));
}

bool DesignDeemphasis(int emphasis, double sampleRate, DeemphasisCoefficients& c) {
    double t1 = 0, t2 = 0;
    if (!TimeConstants(emphasis, t1, t2) || !(sampleRate > 0)) return false;
    // |H|^2 = (p0 + p1 c + p2 c^2) / (1 + q1 c + q2 c^2), linear in the
    // unknowns once multiplied out; each round weights a point by the last
    // round's denominator and the target, making the error relative.
    double p[5] = {1, 0, 0, 0, 0};
    for (int round = 0; round < kFitRounds; ++round) {
        double m[5][6] = {};
        for (int i = 0; i <= kFitPoints; ++i) {
            const double fraction = kFitTop * i / kFitPoints;
            const double target = AnaloguePower(t1, t2, fraction * sampleRate);
            const double cw = std::cos(2.0 * kPi * fraction);
            const double weight = 1.0 / (target * (1.0 + p[3] * cw + p[4] * cw * cw));
            const double row[5] = {weight, weight * cw, weight * cw * cw, -weight * target * cw,
                                   -weight * target * cw * cw};
            const double y = weight * target;
            for (int a = 0; a < 5; ++a) {
                m[a][5] += row[a] * y;
                for (int b = 0; b < 5; ++b) m[a][b] += row[a] * row[b];
            }
        }
        if (!Solve5(m, p)) return false;
    }
    double numGain = 0, denGain = 0, zeros[2] = {}, poles[2] = {};
    if (!SplitFactors(p[0], p[1], p[2], numGain, zeros) || !SplitFactors(1.0, p[3], p[4], denGain, poles)) return false;
    const double g = std::sqrt(numGain / denGain);
    c.b0 = g;
    c.b1 = -g * (zeros[0] + zeros[1]);
    c.b2 = g * zeros[0] * zeros[1];
    c.a1 = -(poles[0] + poles[1]);
    c.a2 = poles[0] * poles[1];
    return true;
}

double DeemphasisResponseDb(const DeemphasisCoefficients& c, double sampleRate, double hz) {
    const double w = 2.0 * kPi * hz / sampleRate;
    const double c1 = std::cos(w), s1 = std::sin(w), c2 = std::cos(2 * w), s2 = std::sin(2 * w);
    const double nr = c.b0 + c.b1 * c1 + c.b2 * c2, ni = -(c.b1 * s1 + c.b2 * s2);
    const double dr = 1.0 + c.a1 * c1 + c.a2 * c2, di = -(c.a1 * s1 + c.a2 * s2);
    return 10.0 * std::log10((nr * nr + ni * ni) / (dr * dr + di * di));
}

void DeemphasisConfigure(DeemphasisFilter& f, int emphasis, uint32_t sampleRate, PcmFormat format, uint32_t channels) {
    std::memset(static_cast<void*>(&f), 0, sizeof f);
    f.format = format;
    f.channels = static_cast<uint8_t>(std::clamp<uint32_t>(channels, 1, 2));
    f.active = DesignDeemphasis(emphasis, sampleRate, f.c);
}

void DeemphasisReset(DeemphasisFilter& f) { std::memset(f.state, 0, sizeof f.state); }

namespace {

// The channels of a sample frame side by side: each section's feedback is
// a chain of dependent steps, and two chains keep the core twice as busy.
template <uint32_t Channels, typename Load, typename Store>
void RunChannels(DeemphasisFilter& f, uint32_t samples, Load load, Store store) {
    const DeemphasisCoefficients c = f.c;
    double s0[Channels], s1[Channels];
    for (uint32_t k = 0; k < Channels; ++k) {
        s0[k] = f.state[k][0];
        s1[k] = f.state[k][1];
    }
    for (uint32_t i = 0; i + Channels <= samples; i += Channels) {
        for (uint32_t k = 0; k < Channels; ++k) {
            const double x = load(i + k);
            const double y = c.b0 * x + s0[k];
            s0[k] = c.b1 * x - c.a1 * y + s1[k];
            s1[k] = c.b2 * x - c.a2 * y;
            store(i + k, y);
        }
    }
    for (uint32_t k = 0; k < Channels; ++k) {
        f.state[k][0] = s0[k];
        f.state[k][1] = s1[k];
    }
}

template <typename Load, typename Store>
void Run(DeemphasisFilter& f, uint32_t samples, Load load, Store store) {
    if (f.channels == 2)
        RunChannels<2>(f, samples, load, store);
    else
        RunChannels<1>(f, samples, load, store);
}

// The filtered value of a sample as its format holds it: integers rounded
// and held at their limits, floats as they are.
template <typename T>
T Stored(double y) {
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(y);
    } else {
        constexpr double low = static_cast<double>(std::numeric_limits<T>::min());
        constexpr double high = static_cast<double>(std::numeric_limits<T>::max());
        return static_cast<T>(std::lrint(std::clamp(y, low, high)));
    }
}

template <typename T>
void Filter(DeemphasisFilter& f, uint8_t* pcm, uint32_t bytes) {
    Run(
        f, bytes / sizeof(T),
        [pcm](uint32_t i) {
            T v;
            std::memcpy(&v, pcm + sizeof(T) * i, sizeof(T));
            return static_cast<double>(v);
        },
        [pcm](uint32_t i, double y) {
            const T out = Stored<T>(y);
            std::memcpy(pcm + sizeof(T) * i, &out, sizeof(T));
        });
}

// Three little-endian bytes a sample.
void Filter24(DeemphasisFilter& f, uint8_t* pcm, uint32_t bytes) {
    Run(
        f, bytes / 3,
        [pcm](uint32_t i) {
            const uint8_t* q = pcm + 3 * i;
            return static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(q[0]) << 8 |
                                                            static_cast<uint32_t>(q[1]) << 16 |
                                                            static_cast<uint32_t>(q[2]) << 24) >>
                                       8);
        },
        [pcm](uint32_t i, double y) {
            const auto out =
                static_cast<uint32_t>(static_cast<int32_t>(std::lrint(std::clamp(y, -8388608.0, 8388607.0))));
            uint8_t* q = pcm + 3 * i;
            q[0] = static_cast<uint8_t>(out);
            q[1] = static_cast<uint8_t>(out >> 8);
            q[2] = static_cast<uint8_t>(out >> 16);
        });
}

}  // namespace

void DeemphasisApply(DeemphasisFilter& f, uint8_t* pcm, uint32_t bytes) {
    if (!f.active) return;
    switch (f.format) {
        case kPcmS16:
            Filter<int16_t>(f, pcm, bytes);
            return;
        case kPcmS24:
            Filter24(f, pcm, bytes);
            return;
        case kPcmS32:
            Filter<int32_t>(f, pcm, bytes);
            return;
        case kPcmF32:
            Filter<float>(f, pcm, bytes);
            return;
    }
}

}  // namespace quarvel
