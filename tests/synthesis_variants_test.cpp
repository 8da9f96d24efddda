// SPDX-License-Identifier: BSD-2-Clause
// The 60 variants: PCM size and layout, channels, rings and the shared
// floating-point environment.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "support/reference_synthesis.h"
#include "synthesis/floating_point_environment.h"
#include "synthesis/synthesis.h"

namespace quarvel {
namespace {

struct Entry {
    int rate, output, precision, channels;  // output -1: single-channel stream
};

Entry Describe(int entry) {
    if (entry >= 48) return {(entry - 48) / 4, -1, entry % 4, 1};
    return {entry / 16, (entry / 4) % 4, entry % 4, 2};
}

size_t FrameBytes(const Entry& e) { return static_cast<size_t>(e.output == 0 ? 4608 : 2304) >> e.rate; }

class SynthesisVariants : public ::testing::Test {
  protected:
    void SetUp() override {
        BuildSynthesisTables();
        std::memset(&state, 0, sizeof(state));
    }

    // Runs frames of the given samples through an entry from a reset, into a
    // buffer filled with `fill`; guard bytes lie around the PCM.
    std::vector<uint8_t> Run(int entry, const std::vector<SubbandSampleBuffer>& frames, uint8_t fill = 0x5A) {
        const size_t bytes = FrameBytes(Describe(entry));
        std::vector<uint8_t> pcm(bytes * frames.size() + 2 * kGuard, fill);
        SynthesisReset(state);
        for (size_t f = 0; f < frames.size(); ++f) {
            state.outputPosition = pcm.data() + kGuard + f * bytes;
            ChosenSynthesisVariants()[entry](frames[f], state);
            EXPECT_EQ(state.outputPosition, pcm.data() + kGuard + (f + 1) * bytes) << entry;
        }
        for (size_t i = 0; i < kGuard; ++i) {
            EXPECT_EQ(pcm[i], fill) << entry;
            EXPECT_EQ(pcm[pcm.size() - 1 - i], fill) << entry;
        }
        return std::vector<uint8_t>(pcm.begin() + kGuard, pcm.end() - kGuard);
    }

    static std::vector<SubbandSampleBuffer> Frames(int count, int channels, uint32_t seed, int shift = 3) {
        std::vector<SubbandSampleBuffer> frames(count);
        for (auto& frame : frames) test::FillPseudoRandomFrame(frame, seed, channels, shift);
        return frames;
    }

    static constexpr size_t kGuard = 64;
    SynthesisState state;
};

std::vector<int16_t> Channel(const std::vector<uint8_t>& pcm, int channel, int channels) {
    std::vector<int16_t> out;
    for (size_t i = 2 * channel; i + 1 < pcm.size(); i += 2 * channels)
        out.push_back(static_cast<int16_t>(pcm[i] | (pcm[i + 1] << 8)));
    return out;
}

TEST_F(SynthesisVariants, EveryEntryWritesExactlyItsFrame) {
    const auto two = Frames(2, 2, 1), one = Frames(2, 1, 2);
    for (int entry = 0; entry < 60; ++entry) {
        ASSERT_NE(ChosenSynthesisVariants()[entry], nullptr) << entry;
        // Every byte written: what the buffer held before does not show.
        const auto& frames = entry >= 48 ? one : two;
        EXPECT_EQ(Run(entry, frames, 0x5A), Run(entry, frames, 0xA5)) << entry;
    }
}

TEST_F(SynthesisVariants, SilenceAfterResetStaysSilent) {
    std::vector<SubbandSampleBuffer> silent(2);
    std::memset(silent.data(), 0, sizeof(SubbandSampleBuffer) * silent.size());
    for (int entry = 0; entry < 60; ++entry) {
        for (uint8_t byte : Run(entry, silent)) ASSERT_EQ(byte, 0) << entry;
    }
}

TEST_F(SynthesisVariants, QuickAtFullRateIsTheIntegerRoutine) {
    for (int output = 0; output < 4; ++output)
        EXPECT_EQ(ChosenSynthesisVariants()[4 * output + 3], ChosenSynthesisVariants()[4 * output]);
    EXPECT_EQ(ChosenSynthesisVariants()[51], ChosenSynthesisVariants()[48]);
}

// Stereo is Left and Right interleaved; Right reads channel 1 through ring 0;
// a single-channel stream is synthesised like channel 0 of a two-channel one.
TEST_F(SynthesisVariants, ChannelsAndRings) {
    const auto two = Frames(3, 2, 7);
    std::vector<SubbandSampleBuffer> single(two.size());
    std::memset(single.data(), 0, sizeof(SubbandSampleBuffer) * single.size());
    for (size_t f = 0; f < two.size(); ++f)
        for (int b = 0; b < 36; ++b)
            for (int k = 0; k < 32; ++k) single[f].block[b][k] = two[f].block[b][2 * k];
    for (int rate = 0; rate < 3; ++rate) {
        for (int precision = 0; precision < 4; ++precision) {
            const int base = 16 * rate + precision;
            auto stereo = Run(base, two);
            auto left = Run(base + 8, two);
            auto right = Run(base + 12, two);
            for (int32_t value : state.ring[1]) ASSERT_EQ(value, 0) << "Right touched ring 1";
            EXPECT_EQ(Channel(stereo, 0, 2), Channel(left, 0, 1)) << base;
            EXPECT_EQ(Channel(stereo, 1, 2), Channel(right, 0, 1)) << base;
            EXPECT_EQ(Run(48 + 4 * rate + precision, single), left) << base;
            // Mono is the synthesis of (L + R) / 2.
            auto mono = Channel(Run(base + 4, two), 0, 1), l = Channel(left, 0, 1), r = Channel(right, 0, 1);
            for (size_t i = 0; i < mono.size(); ++i) {
                ASSERT_NEAR(mono[i], (l[i] + r[i]) / 2.0, precision == 3 ? 3.0 : 1.0) << base << " " << i;
            }
        }
    }
}

// The precision changes the arithmetic only: the same bytes in the same
// layout, and the precise routines agree closely with each other.
TEST_F(SynthesisVariants, PrecisionChangesOnlyTheArithmetic) {
    const auto two = Frames(3, 2, 11);
    for (int rate = 0; rate < 3; ++rate) {
        for (int output = 0; output < 4; ++output) {
            const int base = 16 * rate + 4 * output;
            auto integer = Run(base, two), floating = Run(base + 1, two), mixed = Run(base + 2, two);
            ASSERT_EQ(integer.size(), floating.size());
            ASSERT_EQ(integer.size(), mixed.size());
            auto a = Channel(integer, 0, 1), b = Channel(floating, 0, 1), c = Channel(mixed, 0, 1);
            for (size_t i = 0; i < a.size(); ++i) {
                ASSERT_NEAR(a[i], b[i], 1) << base << " " << i;
                ASSERT_NEAR(a[i], c[i], 1) << base << " " << i;
            }
        }
    }
}

// Subbands at and above the n that a reduced rate keeps play no part.
TEST_F(SynthesisVariants, HighSubbandsDoNotReachReducedRates) {
    for (int rate = 1; rate < 3; ++rate) {
        const int n = 32 >> rate;
        for (int channels : {2, 1}) {
            auto loud = Frames(2, channels, 5, 0), cut = loud;
            for (auto& frame : cut)
                for (auto& block : frame.block)
                    for (int i = n * channels; i < 64; ++i) block[i] = 0;
            const int first = channels == 2 ? 16 * rate : 48 + 4 * rate, count = channels == 2 ? 16 : 4;
            for (int entry = first; entry < first + count; ++entry)
                EXPECT_EQ(Run(entry, loud), Run(entry, cut)) << entry;
        }
    }
}

#if defined(__x86_64__)
uint32_t ReadMxcsr() { return _mm_getcsr(); }
uint16_t ReadX87Control() {
    uint16_t word;
    asm volatile("fnstcw %0" : "=m"(word));
    return word;
}
void WriteX87Control(uint16_t word) { asm volatile("fldcw %0" : : "m"(word)); }
#endif

// The caller's floating-point environment as the synthesis may disturb it.
struct CallerEnvironment {
    int round, flags;
#if defined(__x86_64__)
    uint32_t mxcsr;
    uint16_t x87;
#endif
    bool operator==(const CallerEnvironment&) const = default;
};

CallerEnvironment ReadCallerEnvironment() {
#if defined(__x86_64__)
    return {std::fegetround(), std::fetestexcept(FE_ALL_EXCEPT), ReadMxcsr(), ReadX87Control()};
#else
    return {std::fegetround(), std::fetestexcept(FE_ALL_EXCEPT)};
#endif
}

// The floating-point variants run in the default environment (round to
// nearest, no flush to zero, exceptions masked) and give the caller's back
// as it was: rounding, flush to zero, the x87 control word, and the
// exception flags, raised or clear, whatever the frames raise.
TEST_F(SynthesisVariants, FloatingPointEnvironmentIsRestored) {
    struct Caller {
        const char* name;
        void (*set)();
    };
    const Caller callers[] = {
        {"upward", [] { std::fesetround(FE_UPWARD); }},
        {"toward zero, division flag raised",
         [] {
             std::fesetround(FE_TOWARDZERO);
             std::feraiseexcept(FE_DIVBYZERO);
         }},
        {"defaults, no flag raised", [] {}},
#if defined(__x86_64__)
        {"flush to zero, denormals are zero", [] { _mm_setcsr(ReadMxcsr() | 0x8040); }},
        {"x87 double precision", [] { WriteX87Control(0x027F); }},
#endif
    };
    const auto two = Frames(2, 2, 13);
    std::vector<std::vector<uint8_t>> nearest;
    const int entries[] = {1, 2, 17, 18, 33, 34, 49, 50};
    for (int entry : entries) nearest.push_back(Run(entry, two));
    for (const Caller& caller : callers) {
        std::fesetenv(FE_DFL_ENV);
        std::feclearexcept(FE_ALL_EXCEPT);
        caller.set();
        const CallerEnvironment before = ReadCallerEnvironment();

        SavedFloatingPoint saved;
        EnterDefaultFloatingPoint(saved);
        EXPECT_EQ(std::fegetround(), FE_TONEAREST) << caller.name;
#if defined(__x86_64__)
        EXPECT_EQ(ReadMxcsr() & ~0x3Fu, 0x1F80u) << caller.name;
#endif
        volatile float third = 1.0f;
        third = third / 3.0f;  // raises the inexact flag
        LeaveDefaultFloatingPoint(saved);
        EXPECT_TRUE(ReadCallerEnvironment() == before) << caller.name;

        for (size_t e = 0; e < std::size(entries); ++e) {
            const auto pcm = Run(entries[e], two);
            EXPECT_TRUE(ReadCallerEnvironment() == before) << entries[e] << ", " << caller.name;
            EXPECT_EQ(pcm, nearest[e]) << entries[e] << ", " << caller.name;
        }
        std::fesetenv(FE_DFL_ENV);
    }
}

// Extreme subband values stay within the arithmetic (the sanitizer build
// checks for overflow) and saturate instead of wrapping.
TEST_F(SynthesisVariants, FullScaleInputSaturates) {
    std::vector<SubbandSampleBuffer> frames(2);
    for (auto& frame : frames)
        for (int b = 0; b < 36; ++b)
            for (int i = 0; i < 64; ++i) {
                const int k = i / 2;
                // Alternating in time and across subbands, the worst case for the sums.
                frame.block[b][i] = static_cast<int16_t>(((b + k) % 2 ? -32768 : 32767) * ((k % 4) < 2 ? 1 : -1));
            }
    for (int entry = 0; entry < 60; ++entry) {
        auto samples = Channel(Run(entry, frames), 0, 1);
        int extremes = 0;
        for (int16_t s : samples) extremes += s == 32767 || s == -32768;
        EXPECT_GT(extremes, 0) << entry;
    }
}

}  // namespace
}  // namespace quarvel
