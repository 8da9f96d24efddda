// SPDX-License-Identifier: BSD-2-Clause
// pcm_compare REFERENCE.wav CANDIDATE.wav [--max-lag N] [--trim N]
//
// Compares two PCM WAV files (16-, 24- or 32-bit integers or 32-bit floats,
// plain or extensible, measured in 16-bit steps) of the same rate and
// channel count:
// finds the lag of the candidate by cross-correlation (within +-N samples,
// default 2000), then prints over the overlapping samples (less N trimmed at
// both ends, default 0) one line
//   lag=L samples=S rms_lsb=R max_lsb=M snr_db=D
// with the RMS and largest difference in 16-bit steps and the signal-to-
// difference ratio of the reference. Exit status 2 on unusable input.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Pcm {
    int channels = 0;
    uint32_t rate = 0;
    std::vector<double> samples;  // interleaved, in 16-bit steps
    size_t frames() const { return channels ? samples.size() / channels : 0; }
};

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// Walks the RIFF chunks; the data chunk may claim more than the file holds
// (a header written before its data was known), so it is cut to the file.
bool ReadWave(const char* path, Pcm& pcm, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
        error = "not a RIFF/WAVE file";
        return false;
    }
    bool haveFormat = false;
    int bits = 16;
    bool floating = false;
    for (size_t at = 12; at + 8 <= b.size();) {
        uint32_t size = Le32(b, at + 4);
        size_t body = at + 8;
        if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && body + 16 <= b.size()) {
            uint16_t tag = Le16(b, body);
            bits = Le16(b, body + 14);
            if (tag == 0xFFFE && body + 26 <= b.size()) tag = Le16(b, body + 24);  // the subformat's first bytes
            floating = tag == 3;
            if (!((tag == 1 && (bits == 16 || bits == 24 || bits == 32)) || (floating && bits == 32))) {
                error = "not 16-, 24- or 32-bit PCM or 32-bit float";
                return false;
            }
            pcm.channels = Le16(b, body + 2);
            pcm.rate = Le32(b, body + 4);
            haveFormat = pcm.channels > 0;
        } else if (std::memcmp(b.data() + at, "data", 4) == 0) {
            if (!haveFormat) break;
            const size_t width = static_cast<size_t>(bits / 8);
            pcm.samples.resize(std::min<size_t>(size, b.size() - body) / width);
            for (size_t i = 0; i < pcm.samples.size(); ++i) {
                const size_t at = body + width * i;
                if (floating) {
                    const uint32_t word = Le32(b, at);
                    float f;
                    std::memcpy(&f, &word, 4);
                    pcm.samples[i] = f * 32768.0;
                } else {
                    uint32_t word = 0;
                    for (size_t k = 0; k < width; ++k)
                        word |= static_cast<uint32_t>(b[at + k]) << (8 * k + 32 - 8 * width);
                    pcm.samples[i] = static_cast<int32_t>(word) / 65536.0;
                }
            }
            pcm.samples.resize(pcm.frames() * pcm.channels);
            return true;
        }
        at = body + size + (size & 1);
    }
    error = "no format or data chunk";
    return false;
}

std::vector<double> Mix(const Pcm& pcm) {
    std::vector<double> mix(pcm.frames());
    for (size_t i = 0; i < mix.size(); ++i) {
        double sum = 0;
        for (int c = 0; c < pcm.channels; ++c) sum += pcm.samples[i * pcm.channels + c];
        mix[i] = sum;
    }
    return mix;
}

// The lag at which candidate[i + lag] best matches reference[i], by the
// normalised cross-correlation over a stretch of the reference.
long FindLag(const std::vector<double>& ref, const std::vector<double>& cand, long maxLag) {
    long n = static_cast<long>(ref.size());
    long start = std::min(maxLag, n / 4), length = std::min(n - 2 * start, 100000L);
    long best = 0;
    double bestScore = -2;
    for (long lag = -maxLag; lag <= maxLag; ++lag) {
        double dot = 0, energy = 0;
        for (long i = start; i < start + length; ++i) {
            long j = i + lag;
            if (j < 0 || j >= static_cast<long>(cand.size())) continue;
            dot += ref[i] * cand[j];
            energy += cand[j] * cand[j];
        }
        double score = energy > 0 ? dot / std::sqrt(energy) : -1;
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    long maxLag = 2000, trim = 0;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--max-lag") == 0 && i + 1 < argc)
            maxLag = std::atol(argv[++i]);
        else if (std::strcmp(argv[i], "--trim") == 0 && i + 1 < argc)
            trim = std::atol(argv[++i]);
        else
            files.push_back(argv[i]);
    }
    if (files.size() != 2) {
        std::fprintf(stderr, "usage: pcm_compare REFERENCE.wav CANDIDATE.wav [--max-lag N] [--trim N]\n");
        return 2;
    }
    Pcm ref, cand;
    std::string error;
    for (int k = 0; k < 2; ++k) {
        if (!ReadWave(files[k], k == 0 ? ref : cand, error)) {
            std::fprintf(stderr, "pcm_compare: %s: %s\n", files[k], error.c_str());
            return 2;
        }
    }
    if (ref.channels != cand.channels || ref.rate != cand.rate) {
        std::fprintf(stderr, "pcm_compare: %d ch %u Hz against %d ch %u Hz\n", ref.channels, ref.rate, cand.channels,
                     cand.rate);
        return 2;
    }
    long lag = FindLag(Mix(ref), Mix(cand), maxLag);
    long first = std::max(0L, -lag) + trim;
    long last = std::min(static_cast<long>(ref.frames()), static_cast<long>(cand.frames()) - lag) - trim;
    double signal = 0, noise = 0, largest = 0;
    long count = 0;
    for (long i = first; i < last; ++i) {
        for (int c = 0; c < ref.channels; ++c) {
            double r = ref.samples[i * ref.channels + c];
            double d = cand.samples[(i + lag) * ref.channels + c] - r;
            signal += r * r;
            noise += d * d;
            largest = std::max(largest, std::fabs(d));
            ++count;
        }
    }
    if (count == 0) {
        std::fprintf(stderr, "pcm_compare: no overlapping samples\n");
        return 2;
    }
    double snr = noise == 0 ? 999.0 : 10 * std::log10(signal / noise);
    std::printf("lag=%ld samples=%ld rms_lsb=%.4f max_lsb=%.4f snr_db=%.2f\n", lag, count, std::sqrt(noise / count),
                largest, snr);
    return 0;
}
