// The host half of the end-to-end playback check against a real sound
// server: `play` decodes FILE to a reference and plays it through the
// library (LOADSYNCSOUND, PLAYSYNCSOUND, DOSOUNDSTUFF), checking that the
// position the host computes tracks the device, then plays its start again
// at volume step 7, then silently with a stall in the refills; `compare`
// finds the first two plays in a recording of the sink and checks the audio
// and the level.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/wave_out.h"
#include "playback/playback_state.h"
#include "quarvel/quarvel.h"

namespace {

constexpr double kVolumeStep = 7;
constexpr uint32_t kSecondPlayMs = 1500;

std::vector<uint8_t> ReadAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
}

// Full rate, Integer, Stereo: the sink's own rate, so nothing is resampled.
constexpr DecodeSettings kSettings = {0, 0, 0};

std::vector<uint8_t> Reference(const std::vector<uint8_t>& stream) {
    PCMWAVEFORMAT format = {};
    uint16_t perFrame = PREPSYNCSOUND(stream.data(), static_cast<uint32_t>(stream.size()), &format, kSettings.nc,
                                      kSettings.nt, kSettings.nr);
    std::vector<uint8_t> pcm, frame(perFrame);
    for (size_t at = 0; at + 4 <= stream.size();) {
        uint16_t used = DECODEANAUDIOFRAME(stream.data() + at, frame.data());
        if (used == 0) break;
        pcm.insert(pcm.end(), frame.begin(), frame.end());
        at += used;
    }
    STOPPLAY();
    return pcm;
}

// A pause in the host's refills, long enough for the ring to run dry.
struct Stall {
    uint32_t atMs;
    uint32_t forMs;
    double bufferMs;  // what one buffer lasts
};

// Plays until the host's position passes `untilMs`; records the host's
// position less the device's (ms) every 50 ms after the first half second
// (and, with a stall, from half a second after it).
bool Play(const char* file, uint32_t untilMs, std::vector<double>* drift, Stall* stall = nullptr) {
    uint32_t* startTime = nullptr;
    uint32_t* info = nullptr;
    int32_t loaded = LOADSYNCSOUND(file, 0, 1, &startTime, &info, 0, 0);
    if (loaded != 0) {
        std::fprintf(stderr, "load failed: %d\n", loaded);
        return false;
    }
    if (PLAYSYNCSOUND() != 0) return false;
    uint32_t until = std::min(untilMs, *info);
    double bytesPerMs = quarvel::playback.format.nAvgBytesPerSec / 1000.0;
    if (stall != nullptr) stall->bufferMs = quarvel::playback.waveRing[0].header->dwBufferLength / bytesPerMs;
    uint32_t quietUntilTick = stall == nullptr ? 50 : 0xFFFFFFFF;
    for (uint32_t tick = 0;; ++tick) {
        if (DOSOUNDSTUFF() != 0) return false;
        uint32_t host = SOUNDPOSITION() - *startTime;
        if (host >= until) break;
        if (stall != nullptr && stall->forMs != 0 && host >= stall->atMs) {
            usleep(stall->forMs * 1000);
            stall->forMs = 0;
            quietUntilTick = tick + 50;
            continue;
        }
        if (drift != nullptr && tick % 5 == 0 && tick > quietUntilTick && host + 200 < until) {
            quarvel::MmTime time = {quarvel::TIME_BYTES, 0};
            quarvel::waveOutGetPosition(quarvel::playback.device, &time, sizeof time);
            drift->push_back(host - time.cb / bytesPerMs);
        }
        usleep(10000);
    }
    usleep(300000);  // let the device play out what it holds
    STOPPLAY();
    return true;
}

// Median of the samples and the largest distance from it.
void Spread(std::vector<double> samples, double* median, double* worst) {
    std::sort(samples.begin(), samples.end());
    *median = samples[samples.size() / 2];
    *worst = 0;
    for (double d : samples) *worst = std::max(*worst, std::fabs(d - *median));
}

int RunPlay(const char* file, const char* refOut) {
    if (SETAUDIODRIVER("cubeb") != 1) return 2;
    std::vector<uint8_t> reference = Reference(ReadAll(file));
    std::ofstream(refOut, std::ios::binary)
        .write(reinterpret_cast<const char*>(reference.data()), static_cast<std::streamsize>(reference.size()));
    uint16_t device = 0;
    if (GETDEVICEID(&device) != 1) {
        std::fprintf(stderr, "no audio device\n");
        return 1;
    }
    SETDECODE(kSettings);
    std::vector<double> drift;
    if (!Play(file, 0xFFFFFFFF, &drift) || drift.empty()) return 1;
    usleep(500000);
    SETVOLUME(static_cast<int16_t>(kVolumeStep));
    bool second = Play(file, kSecondPlayMs, nullptr);
    RESETVOLUME();
    if (!second) return 1;

    // A stall, silent: the start moves past the gap from the fourth buffer's
    // return to the refill, so the host ends one buffer behind the device.
    SETVOLUME(0);
    std::vector<double> afterStall;
    Stall stall = {1000, 700, 0};
    bool third = Play(file, 3000, &afterStall, &stall);
    RESETVOLUME();
    if (!third || afterStall.empty()) return 1;

    double median, worst, stallMedian, stallWorst;
    Spread(drift, &median, &worst);
    Spread(afterStall, &stallMedian, &stallWorst);
    std::printf("position: %zu samples, host minus device %.1f ms (median), at most %.1f ms from it\n", drift.size(),
                median, worst);
    std::printf("stall: host minus device %.1f ms after a %u ms stall (want %.1f, one buffer less), spread %.1f ms\n",
                stallMedian, 700u, median - stall.bufferMs, stallWorst);
    bool ok = std::fabs(median) <= 150 && worst <= 40;
    if (!ok) std::printf("position: FAILED (want |median| <= 150 ms and spread <= 40 ms)\n");
    bool stallOk = std::fabs(stallMedian - (median - stall.bufferMs)) <= 60 && stallWorst <= 40;
    if (!stallOk) std::printf("stall: FAILED (want within 60 ms of that, spread <= 40 ms)\n");
    return ok && stallOk ? 0 : 1;
}

// Normalised correlation of the reference window with the recording at `lag`
// (left channel): 1 for the same shape at any level.
double Correlation(const std::vector<int16_t>& rec, long lag, const std::vector<int16_t>& ref, long refStart,
                   long window) {
    double dot = 0, recEnergy = 0, refEnergy = 0;
    for (long i = 0; i < window; ++i) {
        double r = rec[2 * (lag + i)], x = ref[2 * (refStart + i)];
        dot += r * x;
        recEnergy += r * r;
        refEnergy += x * x;
    }
    return recEnergy > 0 && refEnergy > 0 ? dot / std::sqrt(recEnergy * refEnergy) : 0;
}

// Lag (in frames) of the earliest copy of the reference window within
// recording frames [from, to): the first close match and the best lag just
// after it. -1 when there is none.
long FindLag(const std::vector<int16_t>& rec, long from, long to, const std::vector<int16_t>& ref, long refStart,
             long window) {
    long frames = std::min(to, static_cast<long>(rec.size() / 2));
    for (long lag = from; lag + window <= frames; ++lag) {
        if (Correlation(rec, lag, ref, refStart, window) < 0.99) continue;
        long best = lag;
        for (long next = lag + 1; next <= lag + 200 && next + window <= frames; ++next)
            if (Correlation(rec, next, ref, refStart, window) > Correlation(rec, best, ref, refStart, window))
                best = next;
        return best - refStart;
    }
    return -1;
}

// Least-squares gain of rec over ref on frames [skip, count) and the SNR (dB)
// left after it. The first frames are skipped: a sink that has been idle
// may drop a few milliseconds from its monitor while it starts.
constexpr long kSkip = 4410;
void Fit(const std::vector<int16_t>& rec, long lag, const std::vector<int16_t>& ref, long count, double* gain,
         double* snr) {
    double dot = 0, refEnergy = 0;
    for (long i = 2 * kSkip; i < 2 * count; ++i) {
        dot += double(rec[2 * lag + i]) * ref[i];
        refEnergy += double(ref[i]) * ref[i];
    }
    *gain = refEnergy > 0 ? dot / refEnergy : 0;
    double noise = 0, signal = 0;
    for (long i = 2 * kSkip; i < 2 * count; ++i) {
        double e = rec[2 * lag + i] - *gain * ref[i];
        noise += e * e;
        signal += *gain * ref[i] * *gain * ref[i];
    }
    *snr = noise > 0 ? 10 * std::log10(signal / noise) : 200;
}

int RunCompare(const char* refPath, const char* recPath) {
    std::vector<int16_t> ref = Samples(ReadAll(refPath)), rec = Samples(ReadAll(recPath));
    long refFrames = static_cast<long>(ref.size() / 2), recFrames = static_cast<long>(rec.size() / 2);
    // The window starts at the first loud part of the reference after the
    // frames the sink may drop.
    long loud = kSkip;
    while (loud < refFrames && std::abs(ref[2 * loud]) < 1000) ++loud;
    const long window = 2048;
    if (loud + window > refFrames || recFrames < refFrames) {
        std::printf("compare: recording too short (%ld frames for %ld)\n", recFrames, refFrames);
        return 1;
    }
    long first = FindLag(rec, loud, recFrames, ref, loud, window);
    if (first < 0 || first + refFrames > recFrames) {
        std::printf("compare: the first play is not in the recording\n");
        return 1;
    }
    double gain1, snr1;
    Fit(rec, first, ref, refFrames, &gain1, &snr1);
    long secondCount = kSecondPlayMs * 44100L / 1000 - kSkip;
    long second = FindLag(rec, first + refFrames, recFrames, ref, loud, window);
    if (second < 0 || second + secondCount > recFrames) {
        std::printf("compare: the second play is not in the recording\n");
        return 1;
    }
    double gain2, snr2;
    Fit(rec, second, ref, secondCount, &gain2, &snr2);
    double wanted = kVolumeStep * 0x1111 / 0xFFFF;
    std::printf("audio: first play at frame %ld, gain %.4f, SNR %.1f dB\n", first, gain1, snr1);
    std::printf("volume: step 7 play at frame %ld, gain %.4f (want %.4f), SNR %.1f dB\n", second, gain2, wanted, snr2);
    bool ok = snr1 >= 60 && std::fabs(gain1 - 1) < 0.01 && snr2 >= 40 && std::fabs(gain2 - wanted) < 0.05;
    if (!ok) std::printf("compare: FAILED (want SNR >= 60 dB at gain 1, and the step 7 gain)\n");
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "play") == 0) return RunPlay(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "compare") == 0) return RunCompare(argv[2], argv[3]);
    std::fprintf(stderr, "usage: playback_e2e play FILE REF.raw | playback_e2e compare REF.raw REC.raw\n");
    return 2;
}
