// SPDX-License-Identifier: BSD-2-Clause
#include "support/synthesis_kernels.h"

#include <cstring>
#include <type_traits>

#include "support/reference_synthesis.h"
#include "synthesis/instruction_set.h"
#include "synthesis/precise_window.h"
#include "synthesis/quick_synthesis.h"

namespace quarvel::test {

namespace {

// A kernel is a struct with `template <bool avx2> static void Run(input,
// output)` and the ring it reads (kRing, kBits).

// The row sums of one window: all 16 rows of the integer and the float one;
// of the mixed window the outer rows 0..3 and 12..15 added to the same
// integer sums, and the central rows 4..11 (float weights, integer ring
// converted); of the Quick window (half rate) rows 4..11.
enum class Rows { Integer, Floating, MixedOuter, MixedCentral, Quick };

// Exposes the sums before they are rounded to PCM, so a difference between two builds shows here
// even where rounding would hide it. The `rows` argument picks the window table, the ring and the
// sum type at compile time.
template <int n, Rows rows>
struct RowSums {
    // Not the same condition as kRing below: MixedCentral sums in float but reads the integer
    // ring.
    static constexpr bool kFloatSums = rows == Rows::Floating || rows == Rows::MixedCentral;
    using Sums = WindowSums<n, std::conditional_t<kFloatSums, float, int64_t>>;
    static constexpr int kN = n;
    static constexpr RingValues kRing = rows == Rows::Floating ? RingValues::Float : RingValues::Integer;
    static constexpr int kBits = 27;  // the largest the transforms leave
    static constexpr size_t kBytes = sizeof(Sums);
    template <bool avx2>
    QUARVEL_KERNEL static void Run(const KernelInput& in, uint8_t* output) {
        const PreciseWindow& window = PreciseWindows[RateOf<n>()];
        const SynthesisState& s = in.state;
        Sums sums;
        // The conditions exclude one another, so each instantiation keeps a single case. They must
        // be `if constexpr`, because the discarded calls would pair a table or ring with the wrong
        // kind of sums.
        if constexpr (rows == Rows::Integer)
            AccumulateRowsWith<avx2, n>(window.integer, s.ring[0], s.ringOffset, 0, 15, sums);
        if constexpr (rows == Rows::Floating)
            AccumulateRowsWith<avx2, n>(window.floating, s.ringFloat[0], s.ringOffset, 0, 15, sums);
        if constexpr (rows == Rows::MixedOuter) {
            AccumulateRowsWith<avx2, n>(window.mixedInteger, s.ring[0], s.ringOffset, 0, 3, sums);
            // Continues in the same `sums` as rows 0..3, so the output reflects both groups
            // together. Rows 4..11 belong to the MixedCentral kernel.
            AccumulateRowsWith<avx2, n>(window.mixedInteger, s.ring[0], s.ringOffset, 12, 15, sums);
        }
        if constexpr (rows == Rows::MixedCentral)
            AccumulateRowsWith<avx2, n>(window.mixedFloat, s.ring[0], s.ringOffset, 4, 11, sums);
        if constexpr (rows == Rows::Quick)
            AccumulateRowsWith<avx2, n>(QuickWindowRows[0], s.ring[0], s.ringOffset, 4, 11, sums);
        // Copied as bytes because output is a plain byte buffer with no promise of alignment for
        // the sum type.
        std::memcpy(output, &sums, sizeof(sums));
    }
};

// The windows into 16-bit PCM; ring values sized so that most samples lie
// inside the range and some saturate.
template <int n, int precision>
struct Window {
    // `precision` chooses the window: 0 integer, 1 float, 2 mixed, 3 Quick. Precision 1 alone
    // reads the float ring; the mixed window starts from integer values.
    static constexpr int kN = n;
    static constexpr RingValues kRing = precision == 1 ? RingValues::Float : RingValues::Integer;
    static constexpr int kBits = precision == 3 ? 16 : 20;
    // One channel's block of n 16-bit samples: 64 bytes for n = 32. Comparisons cover exactly this
    // many bytes, so it must match what the window writes.
    static constexpr size_t kBytes = 2 * n;
    template <bool avx2>
    QUARVEL_KERNEL static void Run(const KernelInput& in, uint8_t* output) {
        const SynthesisState& s = in.state;
        if constexpr (precision == 0) IntegerWindow<n, avx2>(s.ring[0], s.ringOffset, output, 2);
        if constexpr (precision == 1) FloatWindow<n, avx2>(s.ringFloat[0], s.ringOffset, output, 2);
        if constexpr (precision == 2) MixedWindow<n, avx2>(s.ring[0], s.ringOffset, output, 2);
        if constexpr (precision == 3) QuickWindow<n, avx2>(s.ring[0], s.ringOffset, output, 2);
    }
};

// The transforms of one block: channel 0 of block 0, then the mix of block 1.
template <int n, int precision>
struct Transform {
    // Works from in.samples and leaves in.state alone. The result goes to a local array instead of
    // a ring, so both blocks can be compared in one piece.
    static constexpr int kN = n;
    static constexpr RingValues kRing = RingValues::Integer;
    // Zero tells FillKernelInput to leave the ring values at zero, as this kernel does not read
    // them.
    static constexpr int kBits = 0;
    // Two blocks of n values of four bytes, float or int32_t: 256 bytes for n = 32.
    static constexpr size_t kBytes = 2 * n * 4;
    template <bool avx2>
    QUARVEL_KERNEL static void Run(const KernelInput& in, uint8_t* output) {
        if constexpr (precision == 1) {
            float values[2 * n];
            PreciseTransform<FloatTransformArithmetic, n>(in.samples.block[0], ReadMode::Channel, values, 0);
            // The second block goes to values + n, behind the first, so the two read modes cannot
            // overwrite each other's results.
            PreciseTransform<FloatTransformArithmetic, n>(in.samples.block[1], ReadMode::Mix, values + n, 0);
            std::memcpy(output, values, sizeof(values));
        } else {
            int32_t values[2 * n];
            // Precision 3 takes the Quick transform; any other value that reaches this branch
            // takes the integer one. Transform<n, 2> would therefore repeat Transform<n, 0>, and
            // the table below has no entry for it.
            if constexpr (precision == 3) {
                QuickTransform<n>(in.samples.block[0], ReadMode::Channel, values, 0);
                QuickTransform<n>(in.samples.block[1], ReadMode::Mix, values + n, 0);
            } else {
                PreciseTransform<IntegerTransformArithmetic, n>(in.samples.block[0], ReadMode::Channel, values, 0);
                PreciseTransform<IntegerTransformArithmetic, n>(in.samples.block[1], ReadMode::Mix, values + n, 0);
            }
            std::memcpy(output, values, sizeof(values));
        }
    }
};

// Gives each kernel a plain function whose address fits KernelRoutine. `K::template` is needed
// because K is a template parameter, and without it the `<` would be read as a comparison.
template <typename K>
void RunPlain(const KernelInput& in, uint8_t* output) {
    K::template Run<false>(in, output);
}

#if QUARVEL_HAS_AVX2_TARGET
// The target attribute lets the compiler use AVX2 in this function while the rest of the file
// keeps the baseline instruction set. Call it only after checking that the processor has AVX2;
// elsewhere it can stop on an illegal instruction.
template <typename K>
[[gnu::target("avx2")]] void RunAvx2(const KernelInput& in, uint8_t* output) {
    K::template Run<true>(in, output);
}
#endif

// Turns the constants of a kernel type into a table entry, so callers can loop over kernels
// without knowing their template arguments.
template <typename K>
constexpr SynthesisKernel Kernel(const char* name) {
    // Callers provide buffers of kKernelOutputBytes. A kernel that outgrows them stops the build
    // here instead of writing past their end.
    static_assert(K::kBytes <= kKernelOutputBytes);
#if QUARVEL_HAS_AVX2_TARGET
    return {name, K::kN, K::kRing, K::kBits, K::kBytes, &RunPlain<K>, &RunAvx2<K>};
#else
    return {name, K::kN, K::kRing, K::kBits, K::kBytes, &RunPlain<K>, nullptr};
#endif
}

// A kernel is run by the tests once it is listed here. Quick entries exist for n = 16 and 8, not
// for 32. The name is what a failing comparison prints, so keep it distinct.
constexpr SynthesisKernel kKernels[] = {
    Kernel<RowSums<32, Rows::Integer>>("rows integer 32"),
    Kernel<RowSums<16, Rows::Integer>>("rows integer 16"),
    Kernel<RowSums<32, Rows::Floating>>("rows floating 32"),
    Kernel<RowSums<16, Rows::Floating>>("rows floating 16"),
    Kernel<RowSums<32, Rows::MixedOuter>>("rows mixed outer 32"),
    Kernel<RowSums<16, Rows::MixedOuter>>("rows mixed outer 16"),
    Kernel<RowSums<32, Rows::MixedCentral>>("rows mixed central 32"),
    Kernel<RowSums<16, Rows::MixedCentral>>("rows mixed central 16"),
    Kernel<RowSums<16, Rows::Quick>>("rows quick 16"),
    Kernel<Window<32, 0>>("window integer 32"),
    Kernel<Window<16, 0>>("window integer 16"),
    Kernel<Window<8, 0>>("window integer 8"),
    Kernel<Window<32, 1>>("window floating 32"),
    Kernel<Window<16, 1>>("window floating 16"),
    Kernel<Window<8, 1>>("window floating 8"),
    Kernel<Window<32, 2>>("window mixed 32"),
    Kernel<Window<16, 2>>("window mixed 16"),
    Kernel<Window<8, 2>>("window mixed 8"),
    Kernel<Window<16, 3>>("window quick 16"),
    Kernel<Window<8, 3>>("window quick 8"),
    Kernel<Transform<32, 0>>("transform integer 32"),
    Kernel<Transform<16, 0>>("transform integer 16"),
    Kernel<Transform<8, 0>>("transform integer 8"),
    Kernel<Transform<32, 1>>("transform floating 32"),
    Kernel<Transform<16, 1>>("transform floating 16"),
    Kernel<Transform<8, 1>>("transform floating 8"),
    Kernel<Transform<16, 3>>("transform quick 16"),
    Kernel<Transform<8, 3>>("transform quick 8"),
};

// Returns the whole state, but callers should use the upper 16 bits: the lowest bit merely
// alternates between 0 and 1 from call to call.
uint32_t Next(uint32_t& seed) {
    seed = seed * 1103515245u + 12345u;
    return seed;
}

}  // namespace

// The span refers to a constant array of static lifetime, so callers may keep it.
std::span<const SynthesisKernel> SynthesisKernels() { return kKernels; }

void FillKernelInput(KernelInput& input, const SynthesisKernel& kernel, uint32_t& seed) {
    FillPseudoRandomFrame(input.samples, seed, 2, 0);
    // Clears both kinds of ring, so the one this kernel does not read holds zeros and nothing is
    // left from an earlier kernel when the input is reused.
    std::memset(&input.state, 0, sizeof(input.state));
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < 1024; ++i) {
            // Two draws make 32 random bits; keep ringBits + 1 of them, signed.
            const uint32_t bits = (Next(seed) >> 16) << 16 | Next(seed) >> 16;
            // The signed shift keeps the sign and the top bits. With ringBits 20 it shifts by 11,
            // giving -1048576..1048575; with 27 it shifts by 4.
            const int32_t value = kernel.ringBits == 0 ? 0 : static_cast<int32_t>(bits) >> (31 - kernel.ringBits);
            if (kernel.ring == RingValues::Float) {
                // Dividing by 128 brings 20-bit values to within +-8192.
                input.state.ringFloat[c][i] = static_cast<float>(value) / 128.0f;
            } else {
                input.state.ring[c][i] = value;
            }
        }
    }
    // Any of the 16 blocks (n values, 4 n bytes) may be the newest.
    input.state.ringOffset = static_cast<uint16_t>((Next(seed) >> 16) % 16 * 4 * kernel.n);
}

}  // namespace quarvel::test
