// SPDX-License-Identifier: BSD-2-Clause
// A frame's layout and CRC check, as a walk over a whole file (a frame
// listing) and the decode loop run it: in bytes of stream per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_streams.h"
#include "engine/frame_layout.h"
#include "stream/frame_geometry.h"

namespace quarvel {
namespace {

struct Frames {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> offsets, lengths;

    explicit Frames(const char* name) : bytes(bench::ReadStream(name)) {
        for (uint32_t at = 0; at + 4 <= bytes.size();) {
            const MpegVersion v = VersionOfId(bytes[at + 1] >> 3);
            const uint32_t length = FrameBytes(v, kLayer2, BitRateKbps(v, kLayer2, bytes[at + 2] >> 4) * 1000,
                                               SampleRateHz(v, (bytes[at + 2] >> 2) & 3), (bytes[at + 2] >> 1) & 1);
            if (length == 0 || at + length > bytes.size()) break;
            offsets.push_back(at);
            lengths.push_back(length);
            at += length;
        }
    }
};

// Protected frames at 160 kbit/s (joint stereo, table 0) and 48 kbit/s
// (one channel, 8 subbands): the walk's cost is per frame, so the shorter
// frames give fewer bytes per second.
void BM_DescribeFrame(benchmark::State& state, const char* name) {
    const Frames f(name);
    if (f.offsets.empty()) return state.SkipWithError("no test stream");
    size_t i = 0, bytes = 0;
    for (auto _ : state) {
        FrameLayout layout;
        benchmark::DoNotOptimize(DescribeFrame(f.bytes.data() + f.offsets[i], f.lengths[i], layout));
        benchmark::DoNotOptimize(layout);
        bytes += f.lengths[i];
        if (++i == f.offsets.size()) i = 0;
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_DescribeFrame, joint_160, "mpeg1_48k_joint_160_crc.mp2");
BENCHMARK_CAPTURE(BM_DescribeFrame, mono_48, "mpeg1_48k_mono_48_crc.mp2");
BENCHMARK_CAPTURE(BM_DescribeFrame, stereo_384_unprotected, "mpeg1_48k_stereo_384.mp2");

}  // namespace
}  // namespace quarvel
