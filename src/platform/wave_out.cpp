// SPDX-License-Identifier: BSD-2-Clause
// The device operations over the driver in use, and the driver switch.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/wave_out.h"
#include "platform/wave_out_driver.h"
#include "quarvel/quarvel.h"

namespace quarvel {
namespace {

// Read by the clock from the device's thread too.
std::atomic<const WaveOutDriver*> chosenDriver{nullptr};
const WaveOutDriver* requestedDriver = nullptr;  // by SETAUDIODRIVER

WaveStream streams[kMaxWaveStreams];
bool streamUsed[kMaxWaveStreams];

const WaveOutDriver* DriverNamed(const char* name) {
    if (name == nullptr) return nullptr;
    for (const WaveOutDriver* driver : {&kCubebDriver, &kSimulatedDriver, &kSilentDriver, &kNoDriver})
        if (std::strcmp(driver->name, name) == 0) return driver;
    return nullptr;
}

// The driver the next device operation will use, without fixing the choice.
const WaveOutDriver& WouldChoose() {
    if (const WaveOutDriver* chosen = chosenDriver.load(std::memory_order_acquire)) return *chosen;
    if (requestedDriver != nullptr) return *requestedDriver;
    const char* env = std::getenv("QUARVEL_AUDIO");
    if (env != nullptr && *env != '\0') {
        const WaveOutDriver* named = DriverNamed(env);
        // An unknown name plays nowhere rather than somewhere unexpected.
        return named != nullptr ? *named : kNoDriver;
    }
    return kCubebDriver;
}

WaveStream* StreamFor(WaveOutHandle handle) {
    if (handle == 0 || handle > kMaxWaveStreams || !streamUsed[handle - 1]) return nullptr;
    return &streams[handle - 1];
}

bool FormatPlayable(const PCMWAVEFORMAT* format) {
    return format != nullptr && format->wFormatTag == 1 && format->wBitsPerSample == 16 &&
           (format->nChannels == 1 || format->nChannels == 2) && format->nBlockAlign == format->nChannels * 2 &&
           format->nSamplesPerSec >= 1000 && format->nSamplesPerSec <= 192000;
}

}  // namespace

const WaveOutDriver& ActiveWaveOutDriver() {
    const WaveOutDriver* chosen = chosenDriver.load(std::memory_order_acquire);
    if (chosen == nullptr) {
        chosen = &WouldChoose();
        chosenDriver.store(chosen, std::memory_order_release);
    }
    return *chosen;
}

const WaveOutDriver& WaveOutDriverInView() { return WouldChoose(); }

WaveStream* OpenStreamAt(uint32_t index) {
    return index < kMaxWaveStreams && streamUsed[index] ? &streams[index] : nullptr;
}

void ResetWaveOutLayer() {
    for (uint32_t i = 0; i < kMaxWaveStreams; ++i)
        if (streamUsed[i]) waveOutClose(static_cast<WaveOutHandle>(i + 1));
    chosenDriver.store(nullptr);
    requestedDriver = nullptr;
}

uint32_t waveOutGetNumDevs() { return ActiveWaveOutDriver().numDevs(); }

MMRESULT waveOutGetDevCaps(uint32_t deviceId, WaveOutCaps* caps, uint32_t) {
    if (caps == nullptr) return MMSYSERR_INVALPARAM;
    const WaveOutDriver& driver = ActiveWaveOutDriver();
    if (deviceId >= driver.numDevs()) return MMSYSERR_BADDEVICEID;
    std::memset(caps, 0, sizeof *caps);
    return driver.caps(deviceId, *caps) ? MMSYSERR_NOERROR : MMSYSERR_ERROR;
}

MMRESULT waveOutGetVolume(uint32_t deviceId, uint32_t* volume) {
    if (volume == nullptr) return MMSYSERR_INVALPARAM;
    const WaveOutDriver& driver = ActiveWaveOutDriver();
    if (deviceId >= driver.numDevs()) return MMSYSERR_BADDEVICEID;
    return driver.getVolume(deviceId, *volume) ? MMSYSERR_NOERROR : MMSYSERR_ERROR;
}

MMRESULT waveOutSetVolume(uint32_t deviceId, uint32_t volume) {
    const WaveOutDriver& driver = ActiveWaveOutDriver();
    if (deviceId >= driver.numDevs()) return MMSYSERR_BADDEVICEID;
    return driver.setVolume(deviceId, volume) ? MMSYSERR_NOERROR : MMSYSERR_ERROR;
}

MMRESULT waveOutOpen(WaveOutHandle* handle, int32_t deviceId, const PCMWAVEFORMAT* format, WaveOutProc callback,
                     uintptr_t instance, uint32_t flags) {
    if (handle == nullptr) return MMSYSERR_INVALPARAM;
    *handle = 0;
    const WaveOutDriver& driver = ActiveWaveOutDriver();
    uint32_t count = driver.numDevs();
    if (count == 0) return MMSYSERR_NODRIVER;
    if (deviceId != WAVE_MAPPER && (deviceId < 0 || static_cast<uint32_t>(deviceId) >= count))
        return MMSYSERR_BADDEVICEID;
    if (!FormatPlayable(format)) return WAVERR_BADFORMAT;
    uint32_t slot = 0;
    while (slot < kMaxWaveStreams && streamUsed[slot]) ++slot;
    if (slot == kMaxWaveStreams) return MMSYSERR_NOMEM;

    WaveStream& stream = streams[slot];
    stream.handle = static_cast<WaveOutHandle>(slot + 1);
    stream.requestedDevice = deviceId;
    stream.device = deviceId == WAVE_MAPPER ? driver.defaultDevice() : static_cast<uint32_t>(deviceId);
    stream.format = *format;
    stream.paused = false;
    stream.driverData = nullptr;
    WaveQueueInit(stream.queue, stream.handle, (flags & CALLBACK_FUNCTION) ? callback : nullptr, instance);
    MMRESULT opened = driver.open(stream);
    if (opened != MMSYSERR_NOERROR) return opened;
    streamUsed[slot] = true;
    *handle = stream.handle;
    WaveQueueNotify(stream.queue, WOM_OPEN);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(WaveOutHandle handle, WaveHeader* header, uint32_t) {
    WaveStream* stream = StreamFor(handle);
    if (stream == nullptr) return MMSYSERR_INVALHANDLE;
    if (header == nullptr || header->lpData == nullptr) return MMSYSERR_INVALPARAM;
    if (MMRESULT refused = ActiveWaveOutDriver().prepareCheck(*stream)) return refused;
    header->dwFlags.fetch_or(WHDR_PREPARED, std::memory_order_relaxed);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(WaveOutHandle handle, WaveHeader* header, uint32_t) {
    WaveStream* stream = StreamFor(handle);
    if (stream == nullptr) return MMSYSERR_INVALHANDLE;
    if (header == nullptr) return MMSYSERR_INVALPARAM;
    uint32_t flags = header->dwFlags.load(std::memory_order_acquire);
    if (!(flags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    if (flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    const WaveOutDriver& driver = ActiveWaveOutDriver();
    if (MMRESULT refused = driver.writeCheck(*stream)) return refused;
    header->dwFlags.fetch_and(~WHDR_DONE, std::memory_order_relaxed);
    header->dwFlags.fetch_or(WHDR_INQUEUE, std::memory_order_relaxed);
    if (!WaveQueuePush(stream->queue, header)) {
        header->dwFlags.fetch_and(~WHDR_INQUEUE, std::memory_order_relaxed);
        header->dwFlags.fetch_or(WHDR_DONE, std::memory_order_relaxed);
        return MMSYSERR_NOMEM;
    }
    if (!stream->paused) driver.kick(*stream);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(WaveOutHandle handle, WaveHeader* header, uint32_t) {
    if (StreamFor(handle) == nullptr) return MMSYSERR_INVALHANDLE;
    if (header == nullptr) return MMSYSERR_INVALPARAM;
    if (header->dwFlags.load(std::memory_order_acquire) & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    header->dwFlags.fetch_and(~WHDR_PREPARED, std::memory_order_relaxed);
    return MMSYSERR_NOERROR;
}

// Buffers are never looped, so there is no loop to break.
MMRESULT waveOutBreakLoop(WaveOutHandle handle) {
    return StreamFor(handle) == nullptr ? MMSYSERR_INVALHANDLE : MMSYSERR_NOERROR;
}

MMRESULT waveOutReset(WaveOutHandle handle) {
    WaveStream* stream = StreamFor(handle);
    if (stream == nullptr) return MMSYSERR_INVALHANDLE;
    ActiveWaveOutDriver().halt(*stream);
    WaveQueueFlush(stream->queue);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutPause(WaveOutHandle handle) {
    WaveStream* stream = StreamFor(handle);
    if (stream == nullptr) return MMSYSERR_INVALHANDLE;
    if (!stream->paused) ActiveWaveOutDriver().pause(*stream);
    stream->paused = true;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutRestart(WaveOutHandle handle) {
    WaveStream* stream = StreamFor(handle);
    if (stream == nullptr) return MMSYSERR_INVALHANDLE;
    if (stream->paused) {
        stream->paused = false;
        ActiveWaveOutDriver().restart(*stream);
    }
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(WaveOutHandle handle) {
    WaveStream* stream = StreamFor(handle);
    if (stream == nullptr) return MMSYSERR_INVALHANDLE;
    if (!WaveQueueEmpty(stream->queue)) return WAVERR_STILLPLAYING;
    const WaveOutDriver& driver = ActiveWaveOutDriver();
    driver.halt(*stream);
    driver.close(*stream);
    WaveQueueNotify(stream->queue, WOM_CLOSE);
    streamUsed[handle - 1] = false;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutGetPosition(WaveOutHandle handle, MmTime* time, uint32_t) {
    WaveStream* stream = StreamFor(handle);
    if (stream == nullptr) return MMSYSERR_INVALHANDLE;
    if (time == nullptr) return MMSYSERR_INVALPARAM;
    // Bytes are the only format offered.
    time->wType = TIME_BYTES;
    time->cb = static_cast<uint32_t>(ActiveWaveOutDriver().bytesPlayed(*stream));
    return MMSYSERR_NOERROR;
}

bool RequestAudioDriver(const char* name) {
    const WaveOutDriver* driver = DriverNamed(name);
    if (driver == nullptr || chosenDriver.load() != nullptr) return false;
    requestedDriver = driver;
    return true;
}

}  // namespace quarvel
