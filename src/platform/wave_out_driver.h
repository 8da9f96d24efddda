// SPDX-License-Identifier: BSD-2-Clause
// What a wave-out driver provides to the device layer, and the driver switch.
#pragma once

#include <cstdint>

#include "platform/wave_out.h"
#include "platform/wave_out_queue.h"

namespace quarvel {

// One open device.
struct WaveStream {
    WaveOutHandle handle;
    int32_t requestedDevice;  // as asked for; WAVE_MAPPER for any
    uint32_t device;          // the device whose volume applies
    PCMWAVEFORMAT format;
    WaveQueue queue;
    bool paused;  // by waveOutPause, until waveOutRestart
    void* driverData;
};

// A plain table of operations; every pointer is set.
struct WaveOutDriver {
    const char* name;
    uint32_t (*numDevs)();
    bool (*caps)(uint32_t device, WaveOutCaps& caps);
    uint32_t (*defaultDevice)();  // the device WAVE_MAPPER plays on
    bool (*getVolume)(uint32_t device, uint32_t& volume);
    bool (*setVolume)(uint32_t device, uint32_t volume);  // also applies to its open streams
    MMRESULT (*open)(WaveStream& stream);
    // Checked before a prepare or a write goes ahead; 0 lets it.
    MMRESULT (*prepareCheck)(WaveStream& stream);
    MMRESULT (*writeCheck)(WaveStream& stream);
    void (*kick)(WaveStream& stream);  // a buffer was queued and the device is not paused: make it play
    // Holds playback where it is heard; on return the device side drains no more.
    void (*pause)(WaveStream& stream);
    // Resumes a paused device; returns once the output is heard moving again.
    void (*restart)(WaveStream& stream);
    // Stops the device and restarts its position at 0; on return the device
    // side drains no more.
    void (*halt)(WaveStream& stream);
    void (*close)(WaveStream& stream);
    uint64_t (*bytesPlayed)(WaveStream& stream);  // of written buffers, heard since open or the last halt
    uint32_t (*now)();
};

extern const WaveOutDriver kCubebDriver;
extern const WaveOutDriver kSimulatedDriver;
extern const WaveOutDriver kSilentDriver;
extern const WaveOutDriver kNoDriver;

// Milliseconds of the system's monotonic clock, wrapping at 32 bits.
uint32_t SteadyClockMs();

// The driver in use, chosen at the first device operation from
// SETAUDIODRIVER or QUARVEL_AUDIO (default cubeb).
const WaveOutDriver& ActiveWaveOutDriver();

// The driver that is or will be in use, without fixing the choice.
const WaveOutDriver& WaveOutDriverInView();

// Test seam: forgets the choice and every open stream (none may be open on
// a real driver), so the next operation chooses again.
void ResetWaveOutLayer();

// The open streams on a device, for drivers that apply a volume.
template <typename F>
void ForEachOpenStream(uint32_t device, F&& f);
WaveStream* OpenStreamAt(uint32_t index);  // index 0..kMaxWaveStreams-1, null when free
inline constexpr uint32_t kMaxWaveStreams = 8;

template <typename F>
void ForEachOpenStream(uint32_t device, F&& f) {
    for (uint32_t i = 0; i < kMaxWaveStreams; ++i) {
        WaveStream* stream = OpenStreamAt(i);
        if (stream != nullptr && stream->device == device) f(*stream);
    }
}

}  // namespace quarvel
