// SPDX-License-Identifier: BSD-2-Clause
// Controls of the simulated wave-out driver (QUARVEL_AUDIO=simulated, and
// the silent one, which runs its clock in real time by itself), for tests:
// its devices, a virtual millisecond clock that plays the queued buffers as
// it advances, a record of every byte played and injectable failures. Call
// these from the test's thread only; with the player thread running only
// SimulatedAudioClock may be used until it is stopped.
#pragma once

#include <cstdint>
#include <vector>

#include "quarvel/quarvel.h"

namespace quarvel {

struct SimulatedDevice {
    const char* name;
    bool volumeControl;
    uint32_t volume;  // low word left, high word right
    bool capsFail;    // its capability query fails
};

struct SimulatedOpen {
    int32_t device;  // as asked for (-1 any)
    PCMWAVEFORMAT format;
    bool callback;  // a notification routine was given
};

// Back to one device with volume control at full volume, clock at 0,
// nominal speed, no failures, nothing recorded. Streams left open stay open.
void SimulatedAudioReset();
void SimulatedAudioSetDevices(const std::vector<SimulatedDevice>& devices);

// Playing speed as a fraction of the format's nominal byte rate.
void SimulatedAudioSetSpeed(uint32_t numerator, uint32_t denominator);

// Advances the clock by ms milliseconds, one at a time, playing the queued
// buffers and delivering their notifications on the calling thread.
void SimulatedAudioAdvance(uint32_t ms);
void SimulatedAudioSetClock(uint32_t ms);
uint32_t SimulatedAudioClock();

// Failures: the next open; the n-th prepare or write from now (0 the next
// one); -1 for none.
void SimulatedAudioFailOpen(bool fail);
void SimulatedAudioFailPrepareAt(int n);
void SimulatedAudioFailWriteAt(int n);

// Every byte played since the last reset, in order; the opens made; the
// current volume of a device.
std::vector<uint8_t> SimulatedAudioPlayed();
std::vector<SimulatedOpen> SimulatedAudioOpens();
uint32_t SimulatedAudioVolume(uint32_t device);
uint32_t SimulatedAudioWrites();

// A thread of its own that advances the clock by 1 ms every ms of real time
// (notifications then arrive on that thread, as from a real device).
void SimulatedAudioStartThread();
void SimulatedAudioStopThread();

}  // namespace quarvel
