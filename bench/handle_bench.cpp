// SPDX-License-Identifier: BSD-2-Clause
// A decoder's memory (the heap it takes, as the C library's allocator counts
// it), and a decode of a real stream through it in 16 KB pieces.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <vector>

#include "bench_streams.h"
#include "quarvel/decoder.h"

namespace {

using quarvel::bench::ReadStream;

// Heap bytes per decoder: 64 decoders made at once, the allocator's count of
// bytes in use before and after.
void BM_HandleMemory(benchmark::State& state) {
    double perHandle = 0;
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks;
        std::vector<quarvel_decoder*> decoders(64, nullptr);
        for (auto& d : decoders)
            if (quarvel_decoder_create(nullptr, &d) != QUARVEL_OK) state.SkipWithError("no decoder");
        perHandle = static_cast<double>(mallinfo2().uordblks - before) / 64.0;
        for (auto* d : decoders) quarvel_decoder_destroy(d);
    }
    state.counters["bytes_per_decoder"] = perHandle;
}
BENCHMARK(BM_HandleMemory)->Iterations(1);

void CountRecord(void* context, const quarvel_frame_record*) { ++*static_cast<size_t*>(context); }

// Arguments: rate, precision, and 1 for a record of each frame.
void BM_HandleDecode(benchmark::State& state) {
    const std::vector<uint8_t> stream = ReadStream("mpeg1_48k_stereo_384.mp2");
    quarvel_options o;
    quarvel_options_init(&o);
    o.rate = static_cast<int32_t>(state.range(0));
    o.precision = static_cast<int32_t>(state.range(1));
    size_t records = 0;
    if (state.range(2) != 0) {
        o.on_frame = CountRecord;
        o.frame_context = &records;
    }
    std::vector<uint8_t> pcm(65536);
    size_t frames = 0;
    for (auto _ : state) {
        quarvel_decoder* d = nullptr;
        if (quarvel_decoder_create(&o, &d) != QUARVEL_OK) {
            state.SkipWithError("no decoder");
            break;
        }
        size_t got = 0;
        for (size_t at = 0; at < stream.size();) {
            size_t taken = 0;
            quarvel_decoder_feed(d, stream.data() + at, std::min<size_t>(16384, stream.size() - at), &taken);
            at += taken;
            while (quarvel_decoder_read(d, pcm.data(), pcm.size(), &got) == QUARVEL_OK) benchmark::DoNotOptimize(got);
        }
        quarvel_decoder_finish(d);
        while (quarvel_decoder_read(d, pcm.data(), pcm.size(), &got) == QUARVEL_OK) benchmark::DoNotOptimize(got);
        quarvel_counters c{};
        c.struct_size = sizeof c;
        quarvel_decoder_counters(d, &c);
        frames += c.frames_decoded;
        quarvel_decoder_destroy(d);
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    if (state.range(2) != 0 && records != frames) state.SkipWithError("a record was missing");
}
BENCHMARK(BM_HandleDecode)->Args({0, 0, 0})->Args({0, 0, 1})->Args({2, 3, 0})->Args({2, 3, 1});

// The exact-length scan of a stream followed by 64 MiB of zeros (a file cut
// short of its allocation, a sparse file): the walk passes over bytes that
// hold no frame start.
void BM_ScanTrailingZeros(benchmark::State& state) {
    std::vector<uint8_t> input = ReadStream("mpeg2_16k_mono_32.mp2");
    input.resize(input.size() + (size_t{64} << 20), 0);
    for (auto _ : state) {
        quarvel_scan scan{};
        scan.struct_size = sizeof scan;
        if (quarvel_scan_memory(input.data(), input.size(), &scan, nullptr, 0) != QUARVEL_OK || scan.frames != 28)
            state.SkipWithError("the scan did not find the 28 frames");
    }
    state.counters["bytes/s"] =
        benchmark::Counter(static_cast<double>(input.size()) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScanTrailingZeros)->Unit(benchmark::kMillisecond);

}  // namespace
