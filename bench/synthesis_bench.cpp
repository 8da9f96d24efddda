// SPDX-License-Identifier: BSD-2-Clause
// Time per frame of the synthesis variants (stereo output of a two-channel
// stream, and mono of a single-channel one), on pseudo-random subband data;
// "Baseline" runs the build without AVX2.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "synthesis/synthesis.h"

namespace {

using quarvel::SubbandSampleBuffer;
using quarvel::SynthesisState;

void FillFrame(SubbandSampleBuffer& samples, uint32_t seed) {
    for (auto& block : samples.block) {
        for (int i = 0; i < 64; ++i) {
            seed = seed * 1103515245u + 12345u;
            block[i] = static_cast<int16_t>((static_cast<int32_t>((seed >> 16) & 0xffff) - 32768) >> (3 + i / 16));
        }
    }
}

// range(0): the entry; range(1): 1 for the baseline build, 0 for the table.
void BM_Synthesis(benchmark::State& run) {
    const int entry = static_cast<int>(run.range(0));
    const quarvel::SynthesisVariant variant =
        run.range(1) ? quarvel::PlainSynthesisVariants[entry] : quarvel::ChosenSynthesisVariants()[entry];
    quarvel::BuildSynthesisTables();
    static SubbandSampleBuffer samples;
    FillFrame(samples, 1);
    static SynthesisState state;
    quarvel::SynthesisReset(state);
    std::vector<uint8_t> pcm(4608);
    for (auto _ : run) {
        state.outputPosition = pcm.data();
        variant(samples, state);
        benchmark::DoNotOptimize(pcm.data());
        benchmark::ClobberMemory();
    }
    run.SetItemsProcessed(run.iterations());  // frames
}

const char* const kRates[] = {"Full", "Half", "Quarter"};
const char* const kPrecisions[] = {"Integer", "Floating", "Mixed", "Quick"};

int Register() {
    for (int rate = 0; rate < 3; ++rate) {
        for (int precision = 0; precision < 4; ++precision) {
            if (rate == 0 && precision == 3) continue;  // the Integer routine
            std::string name = std::string("Synthesis/") + kRates[rate] + "/" + kPrecisions[precision];
            for (int baseline = 0; baseline < 2; ++baseline) {
                const std::string build = baseline ? "/Baseline" : "";
                benchmark::RegisterBenchmark((name + "/Stereo" + build).c_str(), BM_Synthesis)
                    ->Args({16 * rate + precision, baseline});
                benchmark::RegisterBenchmark((name + "/SingleChannel" + build).c_str(), BM_Synthesis)
                    ->Args({48 + 4 * rate + precision, baseline});
            }
        }
    }
    return 0;
}
const int kRegistered = Register();

}  // namespace
