// SPDX-License-Identifier: BSD-2-Clause
// Frame unpacking and the granule loop on a real 48 kHz 384 kbit/s stereo
// stream (the busiest rate there is), without the synthesis.
// QUARVEL_ENGINE_STREAM=PATH reads another constant-bit-rate stream instead
// (the 10-minute comparison streams, say).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_streams.h"
#include "engine/engine_state.h"
#include "engine/sample_operations.h"
#include "stream/frame_header.h"

namespace quarvel {
namespace {

using bench::ReadStream;

struct Stream {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> frameOffsets;
    std::unique_ptr<EngineState> engine = std::make_unique<EngineState>();

    bool Open(const char* name, uint8_t rate, uint8_t precision = 3) {
        bytes = ReadFromEnvironment();
        if (bytes.empty()) bytes = ReadStream(name);
        FrameFields header{};
        const int16_t length =
            ParseFrameHeader(bytes.data(), static_cast<uint16_t>(std::min<size_t>(bytes.size(), 10000)), header);
        if (length <= 0 || !EngineConfigure(*engine, header, length, rate, precision, 0)) return false;
        for (uint32_t at = 0; at + 4 <= bytes.size();) {
            frameOffsets.push_back(at);
            at += length + ((bytes[at + 2] >> 1) & 1);
        }
        return true;
    }
    static std::vector<uint8_t> ReadFromEnvironment() {
        std::vector<uint8_t> read;
        const char* path = std::getenv("QUARVEL_ENGINE_STREAM");
        if (path == nullptr) return read;
        if (FILE* file = std::fopen(path, "rb")) {
            uint8_t buffer[65536];
            for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
                read.insert(read.end(), buffer, buffer + n);
            std::fclose(file);
        }
        return read;
    }
    FrameInput Input(size_t frame) const {
        return FrameInput{bytes.data(), static_cast<uint32_t>(bytes.size()), frameOffsets[frame % frameOffsets.size()],
                          false};
    }
};

constexpr const char* kStream = "mpeg1_48k_stereo_384.mp2";

// Side information and all 12 granules, as EngineDecodeFrame runs them.
void BM_UnpackFrame(benchmark::State& state) {
    Stream s;
    if (!s.Open(kStream, static_cast<uint8_t>(state.range(0)))) return state.SkipWithError("no test stream");
    size_t frame = 0;
    for (auto _ : state) benchmark::DoNotOptimize(EngineUnpackFrame(*s.engine, s.Input(frame++)));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnpackFrame)->Arg(0)->Arg(1)->Arg(2)->ArgName("rate");

// The bit reader and the requantisation apart, frame after frame at the full
// rate: the side information, then the granules' codes read and written as
// they stand (precision -1), or read and requantised at the Integer (0) or the
// Reference (4) precision. Less BM_SideInformation, the first is the reading
// of the samples, the others that plus their requantisation.
void BM_SamplesFrame(benchmark::State& state) {
    const bool codes = state.range(0) < 0;
    Stream s;
    if (!s.Open(kStream, 0, static_cast<uint8_t>(codes ? 3 : state.range(0))))
        return state.SkipWithError("no test stream");
    size_t frame = 0;
    FrameWindow window;
    BitReader reader;
    for (auto _ : state) {
        if (!EngineReadSideInformation(*s.engine, s.Input(frame++), window, reader)) continue;
        if (codes)
            RunCodeGranules(*s.engine, reader);
        else if (s.engine->precision == Precision::Reference)
            RunReferenceGranules(*s.engine, reader);
        else
            RunGranules(*s.engine, reader);
        benchmark::DoNotOptimize(reader);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SamplesFrame)->Arg(-1)->Arg(0)->Arg(4)->ArgName("precision");

// One frame over and over: what branch prediction makes of a repeated frame.
void BM_UnpackSameFrame(benchmark::State& state) {
    Stream s;
    if (!s.Open(kStream, 0)) return state.SkipWithError("no test stream");
    for (auto _ : state) benchmark::DoNotOptimize(EngineUnpackFrame(*s.engine, s.Input(7)));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnpackSameFrame);

// Allocation, selection information and scale factors only.
void BM_SideInformation(benchmark::State& state) {
    Stream s;
    if (!s.Open(kStream, 0)) return state.SkipWithError("no test stream");
    size_t frame = 0;
    FrameWindow window;
    BitReader reader;
    for (auto _ : state) {
        benchmark::DoNotOptimize(EngineReadSideInformation(*s.engine, s.Input(frame++), window, reader));
        benchmark::DoNotOptimize(reader);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SideInformation);

// The granule loop alone over one frame's compiled lists.
void BM_GranuleLoop(benchmark::State& state) {
    Stream s;
    if (!s.Open(kStream, static_cast<uint8_t>(state.range(0)))) return state.SkipWithError("no test stream");
    FrameWindow window;  // read from, if the frame needs it, as long as start is
    BitReader start;
    EngineReadSideInformation(*s.engine, s.Input(7), window, start);
    for (auto _ : state) {
        BitReader reader = start;
        RunGranules(*s.engine, reader);
        benchmark::DoNotOptimize(reader);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GranuleLoop)->Arg(0)->Arg(2)->ArgName("rate");

}  // namespace
}  // namespace quarvel
