// SPDX-License-Identifier: BSD-2-Clause
// The simulated driver: devices that play at the format's nominal rate (or
// a chosen speed) as a virtual millisecond clock advances. The silent driver
// is the same device on that clock moving in real time.
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "platform/simulated_audio.h"
#include "platform/wave_out_driver.h"

namespace quarvel {
namespace {

struct SimulatedStream {
    WaveStream* owner;
    uint64_t credit;  // bytes owed, in units of 1 / (1000 x speed denominator) byte
    uint64_t positionBase;
    bool halted;
};

struct Simulation {
    std::mutex lock;  // the driver's own; the library's callback never waits on it
    std::vector<SimulatedDevice> devices;
    std::vector<SimulatedStream*> streams;
    std::vector<uint8_t> played;
    std::vector<SimulatedOpen> opens;
    uint32_t speedNumerator = 1, speedDenominator = 1;
    bool failOpen = false;
    int failPrepareAt = -1, failWriteAt = -1;
    uint32_t writes = 0;
    std::atomic<uint32_t> clock{0};
    std::thread player;
    std::atomic<bool> playerRunning{false};
};

const SimulatedDevice kDefaultDevice = {"Simulated Wave Out", true, 0xFFFFFFFF, false};

Simulation& Sim() {
    static Simulation* sim = [] {
        auto* s = new Simulation;
        s->devices = {kDefaultDevice};
        return s;
    }();
    return *sim;
}

// One millisecond of playing, with the driver lock held.
void Tick(Simulation& sim) {
    sim.clock.fetch_add(1, std::memory_order_relaxed);
    uint8_t chunk[4096];
    for (SimulatedStream* s : sim.streams) {
        if (s->halted) continue;
        const PCMWAVEFORMAT& f = s->owner->format;
        uint64_t unit = 1000ull * sim.speedDenominator;
        s->credit += uint64_t{f.nAvgBytesPerSec} * sim.speedNumerator;
        uint64_t due = s->credit / unit / f.nBlockAlign * f.nBlockAlign;
        s->credit -= due * unit;
        while (due > 0) {
            uint32_t take = due < sizeof chunk ? static_cast<uint32_t>(due) : sizeof chunk;
            uint32_t got = WaveQueueDrain(s->owner->queue, chunk, take);
            sim.played.insert(sim.played.end(), chunk, chunk + got);
            // Heard as soon as handed over: the simulated output has no latency.
            WaveQueueHeard(s->owner->queue, s->owner->queue.bytesHanded.load(std::memory_order_relaxed));
            due -= got;
            if (got < take) {
                s->credit = 0;  // ran dry: the device idles until the next write
                break;
            }
        }
    }
}

SimulatedStream* Of(WaveStream& stream) { return static_cast<SimulatedStream*>(stream.driverData); }

uint32_t NumDevs() {
    std::lock_guard<std::mutex> guard(Sim().lock);
    return static_cast<uint32_t>(Sim().devices.size());
}

bool Caps(uint32_t device, WaveOutCaps& caps) {
    std::lock_guard<std::mutex> guard(Sim().lock);
    const SimulatedDevice& d = Sim().devices.at(device);
    if (d.capsFail) return false;
    std::strncpy(caps.szPname, d.name, sizeof caps.szPname - 1);
    caps.wChannels = 2;
    caps.dwSupport = d.volumeControl ? WAVECAPS_VOLUME : 0;
    return true;
}

uint32_t DefaultDevice() { return 0; }

bool GetVolume(uint32_t device, uint32_t& volume) {
    std::lock_guard<std::mutex> guard(Sim().lock);
    volume = Sim().devices.at(device).volume;
    return Sim().devices[device].volumeControl;
}

bool SetVolume(uint32_t device, uint32_t volume) {
    std::lock_guard<std::mutex> guard(Sim().lock);
    if (!Sim().devices.at(device).volumeControl) return false;
    Sim().devices[device].volume = volume;
    return true;
}

MMRESULT Open(WaveStream& stream) {
    Simulation& sim = Sim();
    std::lock_guard<std::mutex> guard(sim.lock);
    if (sim.failOpen) {
        sim.failOpen = false;
        return MMSYSERR_ERROR;
    }
    auto* s = new (std::nothrow) SimulatedStream{&stream, 0, 0, false};
    if (s == nullptr) return MMSYSERR_NOMEM;
    stream.driverData = s;
    sim.streams.push_back(s);
    sim.opens.push_back({stream.requestedDevice, stream.format, stream.queue.callback != nullptr});
    return MMSYSERR_NOERROR;
}

// Counts down to an injected failure; true when this call is the one.
bool Due(int& at) {
    if (at < 0) return false;
    return at-- == 0;
}

MMRESULT PrepareCheck(WaveStream&) {
    std::lock_guard<std::mutex> guard(Sim().lock);
    return Due(Sim().failPrepareAt) ? MMSYSERR_NOMEM : MMSYSERR_NOERROR;
}

MMRESULT WriteCheck(WaveStream&) {
    std::lock_guard<std::mutex> guard(Sim().lock);
    ++Sim().writes;
    return Due(Sim().failWriteAt) ? MMSYSERR_ERROR : MMSYSERR_NOERROR;
}

void Kick(WaveStream& stream) {
    std::lock_guard<std::mutex> guard(Sim().lock);
    Of(stream)->halted = false;
}

void Pause(WaveStream& stream) {
    std::lock_guard<std::mutex> guard(Sim().lock);
    Of(stream)->halted = true;
}

void Halt(WaveStream& stream) {
    std::lock_guard<std::mutex> guard(Sim().lock);
    SimulatedStream* s = Of(stream);
    s->halted = true;
    s->credit = 0;
    s->positionBase = stream.queue.bytesHanded.load(std::memory_order_relaxed);
}

void Close(WaveStream& stream) {
    std::lock_guard<std::mutex> guard(Sim().lock);
    auto& streams = Sim().streams;
    for (auto it = streams.begin(); it != streams.end(); ++it)
        if (*it == Of(stream)) {
            streams.erase(it);
            break;
        }
    delete Of(stream);
    stream.driverData = nullptr;
}

uint64_t BytesPlayed(WaveStream& stream) {
    std::lock_guard<std::mutex> guard(Sim().lock);
    return stream.queue.bytesHanded.load(std::memory_order_relaxed) - Of(stream)->positionBase;
}

uint32_t Now() { return Sim().clock.load(std::memory_order_relaxed); }

// The silent driver's clock runs while one of its streams is open: the
// device then takes the sound as a real one would, and a host that waits for
// its buffers to come back plays through at real time.
MMRESULT SilentOpen(WaveStream& stream) {
    const MMRESULT opened = Open(stream);
    if (opened == MMSYSERR_NOERROR) SimulatedAudioStartThread();
    return opened;
}

void SilentClose(WaveStream& stream) {
    Close(stream);
    bool idle = false;
    {
        std::lock_guard<std::mutex> guard(Sim().lock);
        idle = Sim().streams.empty();
    }
    // Joined outside the driver lock, which the clock's thread takes.
    if (idle) SimulatedAudioStopThread();
}

}  // namespace

const WaveOutDriver kSimulatedDriver = {"simulated",  NumDevs,    Caps, DefaultDevice, GetVolume, SetVolume, Open,
                                        PrepareCheck, WriteCheck, Kick, Pause,         Kick,      Halt,      Close,
                                        BytesPlayed,  Now};
const WaveOutDriver kSilentDriver = {"silent",     NumDevs,    Caps, DefaultDevice, GetVolume, SetVolume, SilentOpen,
                                     PrepareCheck, WriteCheck, Kick, Pause,         Kick,      Halt,      SilentClose,
                                     BytesPlayed,  Now};

void SimulatedAudioReset() {
    Simulation& sim = Sim();
    std::lock_guard<std::mutex> guard(sim.lock);
    sim.devices = {kDefaultDevice};
    sim.played.clear();
    sim.opens.clear();
    sim.speedNumerator = sim.speedDenominator = 1;
    sim.failOpen = false;
    sim.failPrepareAt = sim.failWriteAt = -1;
    sim.writes = 0;
    sim.clock.store(0);
}

void SimulatedAudioSetDevices(const std::vector<SimulatedDevice>& devices) {
    std::lock_guard<std::mutex> guard(Sim().lock);
    Sim().devices = devices;
}

void SimulatedAudioSetSpeed(uint32_t numerator, uint32_t denominator) {
    std::lock_guard<std::mutex> guard(Sim().lock);
    Sim().speedNumerator = numerator;
    Sim().speedDenominator = denominator == 0 ? 1 : denominator;
}

void SimulatedAudioAdvance(uint32_t ms) {
    Simulation& sim = Sim();
    for (uint32_t i = 0; i < ms; ++i) {
        std::lock_guard<std::mutex> guard(sim.lock);
        Tick(sim);
    }
}

void SimulatedAudioSetClock(uint32_t ms) { Sim().clock.store(ms); }
uint32_t SimulatedAudioClock() { return Now(); }

void SimulatedAudioFailOpen(bool fail) {
    std::lock_guard<std::mutex> guard(Sim().lock);
    Sim().failOpen = fail;
}
void SimulatedAudioFailPrepareAt(int n) {
    std::lock_guard<std::mutex> guard(Sim().lock);
    Sim().failPrepareAt = n;
}
void SimulatedAudioFailWriteAt(int n) {
    std::lock_guard<std::mutex> guard(Sim().lock);
    Sim().failWriteAt = n;
}

std::vector<uint8_t> SimulatedAudioPlayed() {
    std::lock_guard<std::mutex> guard(Sim().lock);
    return Sim().played;
}
std::vector<SimulatedOpen> SimulatedAudioOpens() {
    std::lock_guard<std::mutex> guard(Sim().lock);
    return Sim().opens;
}
uint32_t SimulatedAudioVolume(uint32_t device) {
    std::lock_guard<std::mutex> guard(Sim().lock);
    return device < Sim().devices.size() ? Sim().devices[device].volume : 0;
}
uint32_t SimulatedAudioWrites() {
    std::lock_guard<std::mutex> guard(Sim().lock);
    return Sim().writes;
}

void SimulatedAudioStartThread() {
    Simulation& sim = Sim();
    if (sim.playerRunning.exchange(true)) return;
    sim.player = std::thread([&sim] {
        auto next = std::chrono::steady_clock::now();
        while (sim.playerRunning.load()) {
            next += std::chrono::milliseconds(1);
            std::this_thread::sleep_until(next);
            std::lock_guard<std::mutex> guard(sim.lock);
            Tick(sim);
        }
    });
}

void SimulatedAudioStopThread() {
    Simulation& sim = Sim();
    if (!sim.playerRunning.exchange(false)) return;
    sim.player.join();
}

}  // namespace quarvel
