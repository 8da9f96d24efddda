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

struct CubebStream {
    WaveStream* owner;
    cubeb_stream* stream;
    bool running;
    std::atomic<uint64_t> silenceFrames;  // handed out while the queue was dry
    uint64_t reported;                    // last position given, in frames
    uint64_t positionBase;                // frames played before the last halt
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
    uint32_t got = WaveQueueDrain(s->owner->queue, out, wanted);
    if (got < wanted) {
        std::memset(out + got, 0, wanted - got);
        s->silenceFrames.fetch_add((wanted - got) / align, std::memory_order_relaxed);
    }
    return frames;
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

    auto* s = new (std::nothrow) CubebStream{&stream, nullptr, false, {0}, 0, 0};
    if (s == nullptr) return MMSYSERR_NOMEM;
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

// The stream starts with the first buffer, so that no silence is counted
// as played before it, and the write returns once the sound is heard: the
// host takes the start of playback right after it, and a sound server's
// output latency (100-300 ms) would otherwise put the host's position ahead
// of the audio by as much.
void Kick(WaveStream& stream) {
    CubebStream* s = Of(stream);
    if (s->running) return;
    s->running = Cubeb().stream_start(s->stream) == CUBEB_OK;
    uint64_t position = 0;
    // The wait also ends when the device has taken the whole buffer, so that
    // the buffers written after this one arrive before it runs dry.
    for (int waited = 0; s->running && waited < 1000 && !WaveQueueEmpty(stream.queue); waited += 2) {
        if (Cubeb().stream_get_position(s->stream, &position) != CUBEB_OK || position > 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Frames of queued data the device has played: the stream's position less
// the silence it played while the queue was dry, never moving back.
uint64_t PlayedFrames(CubebStream* s) {
    uint64_t position = 0;
    if (Cubeb().stream_get_position(s->stream, &position) != CUBEB_OK) return s->reported;
    uint64_t silence = s->silenceFrames.load(std::memory_order_relaxed);
    uint64_t data = position > silence ? position - silence : 0;
    uint64_t handed = s->owner->queue.bytesHanded.load(std::memory_order_relaxed) / s->owner->format.nBlockAlign;
    if (data > handed) data = handed;
    if (data > s->reported) s->reported = data;
    return s->reported;
}

void Halt(WaveStream& stream) {
    CubebStream* s = Of(stream);
    if (s->running) Cubeb().stream_stop(s->stream);
    s->running = false;
    s->positionBase = PlayedFrames(s);
}

void Close(WaveStream& stream) {
    CubebStream* s = Of(stream);
    Cubeb().stream_destroy(s->stream);
    delete s;
    stream.driverData = nullptr;
}

uint64_t BytesPlayed(WaveStream& stream) {
    CubebStream* s = Of(stream);
    return (PlayedFrames(s) - s->positionBase) * stream.format.nBlockAlign;
}

}  // namespace

const WaveOutDriver kCubebDriver = {"cubeb", NumDevs, Caps, DefaultDevice, GetVolume, SetVolume,   Open,
                                    Accept,  Accept,  Kick, Halt,          Close,     BytesPlayed, SteadyClockMs};

}  // namespace quarvel
