// SPDX-License-Identifier: BSD-2-Clause
// Playback on the simulated device: a whole load (first-frame scan, decoder
// set-up, five buffers decoded, device opened), one ring refill, and the
// scan over a whole block that holds no frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "api/library_context.h"
#include "playback/playback_routines.h"
#include "playback/playback_state.h"
#include "quarvel/quarvel.h"
#include "stream/bitstream_block.h"

namespace quarvel {
namespace {

const std::string kSample = std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/')) + "/../samples/chord.mp2";

void UseSimulatedDevice() {
    setenv("QUARVEL_AUDIO", "simulated", 1);
    ResetPlaybackState(library.playback, library.decoder);
}

int32_t LoadSample() {
    uint32_t* startTime = nullptr;
    uint32_t* info = nullptr;
    return LOADSYNCSOUND(kSample.c_str(), 0, 1, &startTime, &info, 0, 0);
}

void BM_LoadSound(benchmark::State& state) {
    UseSimulatedDevice();
    SETDECODE(DecodeSettings{static_cast<int16_t>(state.range(0)), 3, 0});
    for (auto _ : state) {
        if (LoadSample() != 0) state.SkipWithError("load failed");
        STOPPLAY();
    }
}
BENCHMARK(BM_LoadSound)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// One buffer's worth of frames decoded from the ring; the counter is seconds
// of audio per second of processor time.
void BM_RingRefill(benchmark::State& state) {
    UseSimulatedDevice();
    SETDECODE(DecodeSettings{static_cast<int16_t>(state.range(0)), 3, 0});
    if (LoadSample() != 0) state.SkipWithError("load failed");
    double audioSeconds = 0;
    for (auto _ : state) {
        // Reload before the fills run past the end of the stream into silence.
        if (library.playback.bytesConsumed > 120000) {
            state.PauseTiming();
            STOPPLAY();
            LoadSample();
            state.ResumeTiming();
        }
        uint32_t bytes = FillWaveBuffer(library.playback, library.decoder, library.playback.waveRing[0]);
        audioSeconds += double(bytes) / library.playback.format.nAvgBytesPerSec;
    }
    state.counters["realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
    STOPPLAY();
}
BENCHMARK(BM_RingRefill)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The host block filled with header-like bytes that never chain: every
// fourth position passes the first checks, none the next frame's.
void BM_ScanBlockWithoutFrames(benchmark::State& state) {
    UseSimulatedDevice();
    for (auto _ : state) {
        uint8_t** block = INITBSBUFFER();
        for (uint32_t i = 0; i < 65536; i += 4) std::memcpy(*block + i, "\xFF\xFD\x80\x00", 4);
        uint32_t* startTime = nullptr;
        uint32_t* info = nullptr;
        if (LOADSYNCSOUND(">", 0, 1, &startTime, &info, 0, 0) != 8) state.SkipWithError("a frame was found");
        STOPPLAY();
    }
}
BENCHMARK(BM_ScanBlockWithoutFrames)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quarvel
