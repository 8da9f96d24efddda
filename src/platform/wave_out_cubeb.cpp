// SPDX-License-Identifier: BSD-2-Clause
// The driver on the system's audio output through cubeb. The context is
// made at the first device operation, never at library load; when that
// fails there are no devices.

#include <atomic>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "platform/cubeb_library.h"
#include "platform/wave_out_driver.h"

namespace quarvel {
namespace {

// Only reached once State() found the library.
const CubebLibrary& Cubeb() { return *LoadCubebLibrary(); }

struct CubebState {
    bool tried = false;
    cubeb* context = nullptr;
    bool enumerated = false;  // else one default device stands for all
    cubeb_device_collection collection = {nullptr, 0};
    uint32_t count = 0;
    uint32_t defaultIndex = 0;
    std::vector<uint32_t> volumes;  // per device; cubeb keeps only per-stream volumes
};

// What one data callback handed to cubeb: queued bytes first, then the
// silence that stood in for a dry queue.
struct Chunk {
    uint32_t dataFrames;
    uint32_t silenceFrames;
};

// A stretch of the output since the stream started, all data or all silence.
struct Run {
    uint64_t frames;
    bool data;
};

struct CubebStream {
    WaveStream* owner;
    cubeb_stream* stream;
    bool running;
    // From the data callback to the watcher, one record per callback.
    static constexpr uint32_t kChunks = 256;
    Chunk chunks[kChunks];
    std::atomic<uint32_t> chunkTail;  // advanced by the data callback
    std::atomic<uint32_t> chunkHead;  // advanced by the watcher
    Chunk pending;                    // data callback: what found no free record yet
    // The watcher's own: the output handed over but not yet heard.
    static constexpr uint32_t kRuns = 512;
    Run runs[kRuns];
    uint32_t firstRun, runCount;
    uint64_t heardOutput;               // frames of output (data and silence) heard
    std::atomic<uint64_t> heardFrames;  // of queued data; published for the host
    uint64_t positionBase;              // heardFrames at the last halt
    uint64_t droppedFrames;             // handed to cubeb before a halt, never to be heard
    std::thread watcher;
    std::atomic<bool> watching;
    std::atomic<bool> holding;  // paused: the data callback hands out silence and leaves the queue alone
};

CubebState& State() {
    static CubebState state;
    if (!state.tried) {
        state.tried = true;
        if (LoadCubebLibrary() == nullptr || Cubeb().init(&state.context, "quarvel", nullptr) != CUBEB_OK) {
            state.context = nullptr;
            return state;
        }
        int listed = Cubeb().enumerate_devices(state.context, CUBEB_DEVICE_TYPE_OUTPUT, &state.collection);
        if (listed == CUBEB_OK) {
            state.enumerated = true;
            state.count = static_cast<uint32_t>(state.collection.count);
            for (uint32_t i = 0; i < state.count; ++i)
                if (state.collection.device[i].preferred & CUBEB_DEVICE_PREF_MULTIMEDIA) {
                    state.defaultIndex = i;
                    break;
                }
        } else {
            state.count = 1;
        }
        state.volumes.assign(state.count, 0xFFFFFFFF);
    }
    return state;
}

CubebStream* Of(WaveStream& stream) { return static_cast<CubebStream*>(stream.driverData); }

float Gain(uint32_t volume) {
    uint32_t left = volume & 0xFFFF, right = volume >> 16;
    return static_cast<float>(left > right ? left : right) / 65535.0f;
}

// The device's thread: copies queued bytes only; never blocks or allocates.
long DataCallback(cubeb_stream*, void* user, const void*, void* output, long frames) {
    auto* s = static_cast<CubebStream*>(user);
    uint32_t align = s->owner->format.nBlockAlign;
    uint32_t wanted = static_cast<uint32_t>(frames) * align;
    auto* out = static_cast<uint8_t*>(output);
    uint32_t got = s->holding.load(std::memory_order_acquire) ? 0 : WaveQueueDrain(s->owner->queue, out, wanted);
    if (got < wanted) std::memset(out + got, 0, wanted - got);
    Chunk chunk = {got / align, (wanted - got) / align};
    if (s->pending.dataFrames != 0 || s->pending.silenceFrames != 0) {
        // Only when the watcher fell far behind: the order within is lost.
        chunk.dataFrames += s->pending.dataFrames;
        chunk.silenceFrames += s->pending.silenceFrames;
    }
    uint32_t tail = s->chunkTail.load(std::memory_order_relaxed);
    if (tail - s->chunkHead.load(std::memory_order_acquire) >= CubebStream::kChunks) {
        s->pending = chunk;
        return frames;
    }
    s->pending = {0, 0};
    s->chunks[tail % CubebStream::kChunks] = chunk;
    s->chunkTail.store(tail + 1, std::memory_order_release);
    return frames;
}

void AddRun(CubebStream* s, uint64_t frames, bool data) {
    if (frames == 0) return;
    if (s->runCount > 0) {
        Run& last = s->runs[(s->firstRun + s->runCount - 1) % CubebStream::kRuns];
        // A full list merges regardless, which only blurs where silence fell.
        if (last.data == data || s->runCount == CubebStream::kRuns) {
            last.frames += frames;
            return;
        }
    }
    s->runs[(s->firstRun + s->runCount++) % CubebStream::kRuns] = {frames, data};
}

// The stream's position is what the output has played (cubeb takes the
// server's and the device's latency off); the runs say which of it was
// queued data. Buffers whose last byte is heard are returned.
void Watch(CubebStream* s) {
    uint64_t position = 0;
    if (Cubeb().stream_get_position(s->stream, &position) != CUBEB_OK) return;
    uint32_t tail = s->chunkTail.load(std::memory_order_acquire);
    for (uint32_t head = s->chunkHead.load(std::memory_order_relaxed); head != tail; ++head) {
        const Chunk& chunk = s->chunks[head % CubebStream::kChunks];
        AddRun(s, chunk.dataFrames, true);
        AddRun(s, chunk.silenceFrames, false);
    }
    s->chunkHead.store(tail, std::memory_order_release);
    uint64_t heard = s->heardFrames.load(std::memory_order_relaxed);
    while (s->runCount > 0 && s->heardOutput < position) {
        Run& run = s->runs[s->firstRun];
        uint64_t take = position - s->heardOutput < run.frames ? position - s->heardOutput : run.frames;
        if (run.data) heard += take;
        s->heardOutput += take;
        run.frames -= take;
        if (run.frames == 0) {
            s->firstRun = (s->firstRun + 1) % CubebStream::kRuns;
            --s->runCount;
        }
    }
    s->heardFrames.store(heard, std::memory_order_release);
    WaveQueueHeard(s->owner->queue, heard * s->owner->format.nBlockAlign);
}

constexpr auto kWatchPeriod = std::chrono::milliseconds(2);

void StartWatching(CubebStream* s) {
    s->watching.store(true, std::memory_order_relaxed);
    s->watcher = std::thread([s] {
        while (s->watching.load(std::memory_order_relaxed)) {
            Watch(s);
            std::this_thread::sleep_for(kWatchPeriod);
        }
    });
}

// With the stream stopped: the watcher ends after a last look, so that
// what was heard up to the stop is returned.
void StopWatching(CubebStream* s) {
    if (!s->watcher.joinable()) return;
    s->watching.store(false, std::memory_order_relaxed);
    s->watcher.join();
    Watch(s);
}

void StateCallback(cubeb_stream*, void*, cubeb_state) {}

uint32_t NumDevs() { return State().count; }

bool Caps(uint32_t device, WaveOutCaps& caps) {
    CubebState& state = State();
    const char* name = "Default output";
    if (state.enumerated) {
        const cubeb_device_info& info = state.collection.device[device];
        name = info.friendly_name != nullptr ? info.friendly_name : info.device_id != nullptr ? info.device_id : name;
        caps.wChannels = static_cast<uint16_t>(info.max_channels > 2 ? 2 : info.max_channels);
    } else {
        caps.wChannels = 2;
    }
    std::strncpy(caps.szPname, name, sizeof caps.szPname - 1);
    caps.dwSupport = WAVECAPS_VOLUME;  // every stream takes a volume
    return true;
}

uint32_t DefaultDevice() { return State().defaultIndex; }

bool GetVolume(uint32_t device, uint32_t& volume) {
    volume = State().volumes[device];
    return true;
}

bool SetVolume(uint32_t device, uint32_t volume) {
    State().volumes[device] = volume;
    ForEachOpenStream(device, [volume](WaveStream& stream) {
        if (Of(stream) != nullptr) Cubeb().stream_set_volume(Of(stream)->stream, Gain(volume));
    });
    return true;
}

MMRESULT Open(WaveStream& stream) {
    CubebState& state = State();
    if (state.context == nullptr) return MMSYSERR_NODRIVER;
    cubeb_stream_params params = {};
    params.format = CUBEB_SAMPLE_S16LE;
    params.rate = stream.format.nSamplesPerSec;
    params.channels = stream.format.nChannels;
    params.layout = stream.format.nChannels == 1 ? CUBEB_LAYOUT_MONO : CUBEB_LAYOUT_STEREO;
    params.prefs = CUBEB_STREAM_PREF_NONE;
    uint32_t latency = 0;
    if (Cubeb().get_min_latency(state.context, &params, &latency) != CUBEB_OK) latency = 0;
    if (latency < params.rate / 10) latency = params.rate / 10;  // 40 ms keeps a loaded machine fed
    cubeb_devid device = nullptr;
    if (state.enumerated && stream.requestedDevice != WAVE_MAPPER)
        device = state.collection.device[stream.requestedDevice].devid;

    auto* s = new (std::nothrow) CubebStream{};
    if (s == nullptr) return MMSYSERR_NOMEM;
    s->owner = &stream;
    int made = Cubeb().stream_init(state.context, &s->stream, "quarvel", nullptr, nullptr, device, &params, latency,
                                   DataCallback, StateCallback, s);
    if (made != CUBEB_OK) {
        delete s;
        return made == CUBEB_ERROR_INVALID_FORMAT ? WAVERR_BADFORMAT : MMSYSERR_ERROR;
    }
    stream.driverData = s;
    Cubeb().stream_set_volume(s->stream, Gain(state.volumes[stream.device]));
    return MMSYSERR_NOERROR;
}

MMRESULT Accept(WaveStream&) { return MMSYSERR_NOERROR; }

void Start(CubebStream* s) {
    s->running = Cubeb().stream_start(s->stream) == CUBEB_OK;
    if (s->running) StartWatching(s);
}

void Stop(CubebStream* s) {
    if (s->running) Cubeb().stream_stop(s->stream);
    s->running = false;
    StopWatching(s);
}

void Kick(WaveStream& stream) {
    if (!Of(stream)->running) Start(Of(stream));
}

// Stopping a stream with data in the server's buffers makes the server
// take back what it rendered ahead and play it again on restart, which a
// sink that cannot rewind (or its monitor) has let out already: a few
// samples heard twice. So the queue is held first, and the stream is
// stopped once all it was handed has been heard (at most a second), with
// only silence ahead; the pause takes hold where the sound stops.
void Pause(WaveStream& stream) {
    CubebStream* s = Of(stream);
    s->holding.store(true, std::memory_order_release);
    for (int waited = 0; s->running && waited < 1000; ++waited) {
        // Read anew: a callback under way when the hold began may still hand data out.
        const uint64_t handed = stream.queue.bytesHanded.load(std::memory_order_acquire) / stream.format.nBlockAlign;
        if (s->heardFrames.load(std::memory_order_acquire) + s->droppedFrames >= handed) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Stop(s);
}

// Returns once the first queued sample not yet heard is heard (at most a
// second), so a caller that takes the time now has it where the sound is.
void Restart(WaveStream& stream) {
    CubebStream* s = Of(stream);
    if (s->running) return;
    uint64_t before = s->heardFrames.load(std::memory_order_acquire);
    s->holding.store(false, std::memory_order_release);
    Start(s);
    bool waiting = s->owner->queue.bytesHanded.load(std::memory_order_relaxed) / stream.format.nBlockAlign > before ||
                   !WaveQueueEmpty(stream.queue);
    for (int waited = 0; s->running && waiting && waited < 1000; ++waited) {
        if (s->heardFrames.load(std::memory_order_acquire) > before) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void Halt(WaveStream& stream) {
    CubebStream* s = Of(stream);
    Stop(s);
    s->positionBase = s->heardFrames.load(std::memory_order_relaxed);
    s->droppedFrames =
        stream.queue.bytesHanded.load(std::memory_order_relaxed) / stream.format.nBlockAlign - s->positionBase;
}

void Close(WaveStream& stream) {
    CubebStream* s = Of(stream);
    Cubeb().stream_destroy(s->stream);
    delete s;
    stream.driverData = nullptr;
}

uint64_t BytesPlayed(WaveStream& stream) {
    CubebStream* s = Of(stream);
    return (s->heardFrames.load(std::memory_order_acquire) - s->positionBase) * stream.format.nBlockAlign;
}

}  // namespace

const WaveOutDriver kCubebDriver = {"cubeb", NumDevs, Caps,        DefaultDevice, GetVolume, SetVolume,
                                    Open,    Accept,  Accept,      Kick,          Pause,     Restart,
                                    Halt,    Close,   BytesPlayed, SteadyClockMs};

}  // namespace quarvel
