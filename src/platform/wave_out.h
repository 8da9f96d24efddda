// SPDX-License-Identifier: BSD-2-Clause
// The wave-out device and the millisecond clock that playback drives.
// Operations run on the host's thread; the device drains written buffers on
// a thread of its own and calls the open's notification routine from there.
#pragma once

#include <atomic>
#include <cstdint>

#include "quarvel/quarvel.h"

namespace quarvel {

using MMRESULT = uint32_t;
inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT WAVERR_BADFORMAT = 32;
inline constexpr MMRESULT WAVERR_STILLPLAYING = 33;
inline constexpr MMRESULT WAVERR_UNPREPARED = 34;

// Header flags. dwFlags is the one word the device thread and the host
// thread both write, so it is atomic.
inline constexpr uint32_t WHDR_DONE = 1;
inline constexpr uint32_t WHDR_PREPARED = 2;
inline constexpr uint32_t WHDR_INQUEUE = 0x10;

struct WaveHeader {
    uint8_t* lpData;
    uint32_t dwBufferLength;  // bytes to play
    std::atomic<uint32_t> dwFlags;
};

// Capability record; dwSupport & WAVECAPS_VOLUME marks volume control.
inline constexpr uint32_t WAVECAPS_VOLUME = 4;
struct WaveOutCaps {
    uint16_t wMid;
    uint16_t wPid;
    uint32_t vDriverVersion;
    char szPname[32];
    uint32_t dwFormats;
    uint16_t wChannels;
    uint16_t wReserved;
    uint32_t dwSupport;
};

// Notification messages.
inline constexpr uint32_t WOM_OPEN = 0x3BB;
inline constexpr uint32_t WOM_CLOSE = 0x3BC;
inline constexpr uint32_t WOM_DONE = 0x3BD;

using WaveOutProc = void (*)(uintptr_t device, uint32_t message, uintptr_t instance, uintptr_t param1,
                             uintptr_t param2);
inline constexpr uint32_t CALLBACK_FUNCTION = 0x30000;
inline constexpr int32_t WAVE_MAPPER = -1;  // any device

// A handle names one open device; 0 is none.
using WaveOutHandle = uint16_t;

inline constexpr uint32_t TIME_BYTES = 4;
struct MmTime {
    uint32_t wType;
    uint32_t cb;  // bytes of written buffers heard since open (or the last reset)
};

uint32_t waveOutGetNumDevs();
MMRESULT waveOutGetDevCaps(uint32_t deviceId, WaveOutCaps* caps, uint32_t size);
// Volume: low 16 bits left channel, high 16 bits right.
MMRESULT waveOutGetVolume(uint32_t deviceId, uint32_t* volume);
MMRESULT waveOutSetVolume(uint32_t deviceId, uint32_t volume);
// deviceId WAVE_MAPPER picks any device. With CALLBACK_FUNCTION in flags the
// routine is called for open, every finished buffer (from the device's
// thread) and close.
MMRESULT waveOutOpen(WaveOutHandle* handle, int32_t deviceId, const PCMWAVEFORMAT* format, WaveOutProc callback,
                     uintptr_t instance, uint32_t flags);
MMRESULT waveOutPrepareHeader(WaveOutHandle handle, WaveHeader* header, uint32_t size);
// Queues a prepared buffer: WHDR_DONE is clear until its last byte has been
// played (heard at the output, not merely handed to a sound server), then
// set, then the notification follows. The first write after an open or a
// reset starts the device, unless it is paused.
MMRESULT waveOutWrite(WaveOutHandle handle, WaveHeader* header, uint32_t size);
MMRESULT waveOutUnprepareHeader(WaveOutHandle handle, WaveHeader* header, uint32_t size);
MMRESULT waveOutBreakLoop(WaveOutHandle handle);
// Stops playback; every queued buffer returns marked done. Position restarts at 0.
MMRESULT waveOutReset(WaveOutHandle handle);
// Pause holds playback where it is heard (buffers written meanwhile only
// queue); restart resumes it with nothing lost or repeated and returns once
// the output is heard moving again, so the caller may take the time then.
MMRESULT waveOutPause(WaveOutHandle handle);
MMRESULT waveOutRestart(WaveOutHandle handle);
MMRESULT waveOutClose(WaveOutHandle handle);
MMRESULT waveOutGetPosition(WaveOutHandle handle, MmTime* time, uint32_t size);

// Milliseconds since an arbitrary start, monotonic, wrapping at 32 bits
// (a virtual clock under the simulated driver).
uint32_t timeGetTime();

// Chooses the driver ("cubeb", "simulated", "none") before any device is
// used; false for an unknown name or once a device was used.
bool RequestAudioDriver(const char* name);

}  // namespace quarvel
