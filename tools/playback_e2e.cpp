// The host half of the end-to-end playback check against a real sound
// server: `play` decodes FILE to a reference and plays it through the
// library (LOADSYNCSOUND, PLAYSYNCSOUND, DOSOUNDSTUFF), checking that the
// position the host computes tracks the device, then plays its start again
// at volume step 7; `compare` finds both plays in a recording of the sink
// and checks the audio and the level.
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

// Plays until the host's position passes `untilMs`; records the host's
// position less the device's (ms) every 50 ms after the first half second.
bool Play(const char* file, uint32_t untilMs, std::vector<double>* drift) {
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
    for (uint32_t tick = 0;; ++tick) {
        if (DOSOUNDSTUFF() != 0) return false;
        uint32_t host = SOUNDPOSITION() - *startTime;
        if (host >= until) break;
        if (drift != nullptr && tick % 5 == 0 && host > 500 && host + 200 < until) {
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

    std::vector<double> sorted = drift;
    std::sort(sorted.begin(), sorted.end());
    double median = sorted[sorted.size() / 2];
    double worst = 0;
    for (double d : drift) worst = std::max(worst, std::fabs(d - median));
    std::printf("position: %zu samples, host minus device %.1f ms (median), at most %.1f ms from it\n", drift.size(),
                median, worst);
    bool ok = std::fabs(median) <= 150 && worst <= 40;
    if (!ok) std::printf("position: FAILED (want |median| <= 150 ms and spread <= 40 ms)\n");
    return ok ? 0 : 1;
}

// Lag (in frames) of the reference window within recording frames [from,
// to), by normalised cross-correlation of the left channel.
long FindLag(const std::vector<int16_t>& rec, long from, long to, const std::vector<int16_t>& ref, long refStart,
             long window) {
    long frames = std::min(to, static_cast<long>(rec.size() / 2));
    double best = -1;
    long bestLag = -1;
    for (long lag = from; lag + window <= frames; ++lag) {
        double dot = 0, energy = 0;
        for (long i = 0; i < window; ++i) {
            double r = rec[2 * (lag + i)], x = ref[2 * (refStart + i)];
            dot += r * x;
            energy += r * r;
        }
        double score = energy > 0 ? dot / std::sqrt(energy) : 0;
        if (score > best) {
            best = score;
            bestLag = lag;
        }
    }
    return bestLag - refStart;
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
    // The window starts at the first loud part of the reference.
    long loud = 0;
    while (loud < refFrames && std::abs(ref[2 * loud]) < 1000) ++loud;
    const long window = 2048;
    if (loud + window > refFrames || recFrames < refFrames) {
        std::printf("compare: recording too short (%ld frames for %ld)\n", recFrames, refFrames);
        return 1;
    }
    // The first play is whole in the recording, and the second follows it.
    long first = FindLag(rec, loud, recFrames - refFrames + loud + window, ref, loud, window);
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
