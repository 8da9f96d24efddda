// SPDX-License-Identifier: BSD-2-Clause
// The driver of a build or machine without sound: no devices.
#include "platform/wave_out_driver.h"

namespace quarvel {
namespace {

uint32_t NumDevs() { return 0; }
bool Caps(uint32_t, WaveOutCaps&) { return false; }
uint32_t DefaultDevice() { return 0; }
bool GetVolume(uint32_t, uint32_t&) { return false; }
bool SetVolume(uint32_t, uint32_t) { return false; }
MMRESULT Open(WaveStream&) { return MMSYSERR_NODRIVER; }
MMRESULT Refuse(WaveStream&) { return MMSYSERR_NODRIVER; }
void Nothing(WaveStream&) {}
uint64_t BytesPlayed(WaveStream&) { return 0; }

// A driver under `name` that has no devices.
constexpr WaveOutDriver WithoutDevices(const char* name) {
    return {name,   NumDevs, Caps,    DefaultDevice, GetVolume, SetVolume, Open,        Refuse,
            Refuse, Nothing, Nothing, Nothing,       Nothing,   Nothing,   BytesPlayed, SteadyClockMs};
}

}  // namespace

const WaveOutDriver kNoDriver = WithoutDevices("none");

#ifdef QUARVEL_WITHOUT_CUBEB
// A build without the audio headers: the system's output has no devices.
const WaveOutDriver kCubebDriver = WithoutDevices("cubeb");
#endif

}  // namespace quarvel
