// SPDX-License-Identifier: BSD-2-Clause
// Playback on arbitrary bytes, on the simulated device: a duration query,
// then a load from a memory block ("!N") or the host's bitstream block
// (">"), a start, refills with the device's buffers played between them, a
// re-configuration, more refills, the position and the stop. The first
// eleven bytes steer it; the rest, repeated, is the source.
//   0  bit 0 host block, bit 1 recalibrating load, bit 2 the memory block's
//      length word claims half the data, bit 3 it claims more than the block
//      holds, bit 4 the clock starts just before it wraps, bit 5 the load
//      names no block ("!0"); in the host block the source ends at the
//      block's end, or with bits 2 and 3 starts at its start (refills then
//      search the zeros after it, which is slow)
//   1-3 nr, nt, nc of the load; 4-6 those of the re-configuration (a little
//      beyond their ranges too)
//   7  refills before (low 3 bits) and after (bits 4-6) the re-configuration
//   8  start position: (b >> 4) / ((b & 15) + 1) of the stream
//   9  milliseconds played between two refills, less one
//   10 bits 0-1 the source is the rest 1, 2, 8 or 32 times over (so that the
//      ring wraps); bits 2-7 a failure from the load on: below 8 the
//      allocation of that number, below 12 the device's opening at the
//      load, below 16 at the re-configuration, below 24 and 32 the device's
//      n-th preparation or write of a buffer; none above
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/library_context.h"
#include "fuzz_settings.h"
#include "platform/global_memory.h"
#include "platform/simulated_audio.h"
#include "playback/playback_state.h"
#include "quarvel/quarvel.h"

using quarvel::fuzz::QuietMessage;
using quarvel::fuzz::Setting;

namespace {

constexpr size_t kSteering = 11;
// Sixteen times the nominal speed: a buffer plays in 5 to 130 virtual ms.
constexpr uint32_t kSpeed = 16;

bool LoadResultKnown(int32_t result) { return result == 0 || (result >= 2 && result <= 9); }

// A memory block holding the source after its length word.
uint32_t SourceBlock(const uint8_t* bytes, size_t size, uint8_t flags) {
    uint32_t handle = MEMBLOCKALLOC(static_cast<uint32_t>(4 + size));
    if (handle == 0) abort();
    auto* data = static_cast<uint8_t*>(MEMBLOCKLOCK(handle));
    uint32_t length = static_cast<uint32_t>(size);
    if (flags & 4) length /= 2;
    if (flags & 8) length = 0xFFFFFFFF;
    std::memcpy(data, &length, 4);
    if (size > 0) std::memcpy(data + 4, bytes, size);
    MEMBLOCKUNLOCK(handle);
    return handle;
}

void InjectFailure(int choice) {
    if (choice < 8)
        quarvel::GlobalAllocFailAt(choice);
    else if (choice < 12)
        quarvel::SimulatedAudioFailOpen(true);
    else if (choice < 24)
        quarvel::SimulatedAudioFailPrepareAt(choice - 16);
    else if (choice < 32)
        quarvel::SimulatedAudioFailWriteAt(choice - 24);
}

// Plays for `ms` virtual milliseconds, then refills; false once playback ended.
bool PlayAndRefill(uint32_t times, uint32_t ms) {
    for (uint32_t i = 0; i < times; ++i) {
        quarvel::SimulatedAudioAdvance(ms);
        if (DOSOUNDSTUFF() != 0) return false;
        SOUNDPOSITION();
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kSteering) return 0;
    const uint8_t flags = data[0];
    static const uint32_t kRepeats[4] = {1, 2, 8, 32};
    std::vector<uint8_t> source;
    for (uint32_t i = 0; i < kRepeats[data[10] & 3]; ++i) source.insert(source.end(), data + kSteering, data + size);
    const uint8_t* stream = source.data();
    const size_t streamBytes = source.size();

    // As at library load, every run alike.
    quarvel::ResetPlaybackState(quarvel::library.playback, quarvel::library.decoder);
    if (SETAUDIODRIVER("simulated") != 1) abort();
    quarvel::SimulatedAudioReset();
    quarvel::SimulatedAudioSetSpeed(kSpeed, 1);
    quarvel::SimulatedAudioSetClock(flags & 16 ? 0xFFFFFF00u : 5000u);
    SETMESSAGEHOOK(QuietMessage, nullptr);
    SETDECODE(DecodeSettings{Setting(data[1], 3), Setting(data[2], 4), Setting(data[3], 4)});

    const uint32_t handle = SourceBlock(stream, streamBytes, flags);
    const std::string memory = "!" + std::to_string(handle);
    uint32_t* startTime = nullptr;
    uint32_t* info = nullptr;
    if (LOADSYNCSOUND(memory.c_str(), 0, 0, &startTime, &info, 0, 0) != 0 || info == nullptr || startTime == nullptr)
        abort();

    uint8_t** block = nullptr;
    if (flags & 1) {
        block = INITBSBUFFER();
        if (*block == nullptr) abort();
        const size_t n = streamBytes < 65536 ? streamBytes : 65536;
        if (n > 0) std::memcpy(*block + ((flags & 12) == 12 ? 0 : 65536 - n), stream, n);
    }
    InjectFailure(data[10] >> 2);
    const uint32_t startPos = data[8] >> 4, startScale = (data[8] & 15u) + 1;
    const uint16_t options = flags & 2 ? 4 : 0;
    const char* name = flags & 1 ? ">" : flags & 32 ? "!0" : memory.c_str();
    const int32_t loaded = LOADSYNCSOUND(name, startPos, startScale, &startTime, &info, options, 0);
    quarvel::GlobalAllocFailAt(-1);
    if (!LoadResultKnown(loaded)) abort();

    if (loaded == 0 && PLAYSYNCSOUND() == 0) {
        const uint32_t ms = data[9] + 1u;
        if ((data[10] >> 2) >= 12 && (data[10] >> 2) < 16) quarvel::SimulatedAudioFailOpen(true);
        if (PlayAndRefill(data[7] & 7u, ms) &&
            MODIFYDECODE(Setting(data[4], 3), Setting(data[5], 4), Setting(data[6], 4)) != 0 && PLAYSYNCSOUND() == 0)
            PlayAndRefill((data[7] >> 4) & 7u, ms);
    }
    SOUNDPOSITION();
    STOPPLAY();
    // The stop releases everything playback holds, the host's block too.
    if (block != nullptr && *block != nullptr) abort();
    if (MEMBLOCKFREE(handle) != 1) abort();
    return 0;
}
