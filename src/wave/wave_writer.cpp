// SPDX-License-Identifier: BSD-2-Clause
#include "wave/wave_writer.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "synthesis/pcm_store.h"

namespace quarvel {

namespace {

constexpr uint64_t kLargestRiffSize = 0xFFFFFFFFu;
constexpr uint32_t kDs64Body = 28;  // RIFF size, data size and sample count (64 bits each), table length 0

std::atomic<uint64_t> thresholdSet{0};

uint64_t ThresholdFromEnvironment() {
    const char* text = std::getenv("QUARVEL_RF64_THRESHOLD");
    if (text == nullptr || *text == '\0') return kLargestRiffSize;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    return *end == '\0' && value > 0 && value < kLargestRiffSize ? value : kLargestRiffSize;
}

struct HeaderBuilder {
    WaveHeaderBytes& header;
    void Bytes(const void* data, uint32_t size) {
        std::memcpy(header.bytes + header.size, data, size);
        header.size += size;
    }
    void Tag(const char* tag) { Bytes(tag, 4); }
    void Le(uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) header.bytes[header.size++] = static_cast<uint8_t>(value >> (8 * i));
    }
};

uint32_t Held32(uint64_t value) { return static_cast<uint32_t>(value < kLargestRiffSize ? value : kLargestRiffSize); }

// How each format is described: the fmt chunk's format tag and size, and
// whether a fact chunk follows it.
struct WaveFormatShape {
    uint16_t tag;
    uint32_t fmtBytes;
    bool fact;
};

WaveFormatShape ShapeOf(PcmFormat format) {
    switch (format) {
        case kPcmS16:
            return {1, 16, false};  // WAVE_FORMAT_PCM
        case kPcmS24:
        case kPcmS32:
            return {0xFFFE, 40, false};  // WAVE_FORMAT_EXTENSIBLE
        case kPcmF32:
            return {3, 18, true};  // WAVE_FORMAT_IEEE_FLOAT
    }
    return {1, 16, false};
}

}  // namespace

uint64_t WaveRf64Threshold() {
    static const uint64_t fromEnvironment = ThresholdFromEnvironment();
    const uint64_t set = thresholdSet.load(std::memory_order_relaxed);
    return set != 0 ? set : fromEnvironment;
}

void SetWaveRf64Threshold(uint64_t riffBytes) { thresholdSet.store(riffBytes, std::memory_order_relaxed); }

WaveHeaderBytes MakeWaveHeader(PcmFormat format, uint16_t channels, uint32_t rate, WaveShape shape,
                               uint64_t dataBytes) {
    WaveHeaderBytes header{};
    HeaderBuilder b{header};
    const uint32_t sampleBytes = PcmSampleBytes(format);
    const uint32_t blockAlign = sampleBytes * channels;
    const uint64_t frames = blockAlign == 0 ? 0 : dataBytes / blockAlign;
    const WaveFormatShape described = ShapeOf(format);
    const uint32_t fmtBytes = described.fmtBytes;
    const bool plain = shape == kWaveRiff || shape == kWaveRiffUnsized;
    const uint64_t headerBytes = 12 + (plain ? 0 : 8 + kDs64Body) + 8 + fmtBytes + (described.fact ? 12 : 0) + 8;
    const uint64_t riffSize = headerBytes - 8 + dataBytes;
    const bool rf64 = shape == kWaveRf64;
    // Sizes past the 32 bits, or not known: 0xFFFFFFFF.
    auto size32 = [&](uint64_t value) { return rf64 || shape == kWaveRiffUnsized ? kLargestRiffSize : Held32(value); };

    b.Tag(rf64 ? "RF64" : "RIFF");
    b.Le(size32(riffSize), 4);
    b.Tag("WAVE");
    if (!plain) {
        // ds64, or a JUNK chunk of its size that a larger file turns into it.
        b.Tag(rf64 ? "ds64" : "JUNK");
        b.Le(kDs64Body, 4);
        b.Le(rf64 ? riffSize : 0, 8);
        b.Le(rf64 ? dataBytes : 0, 8);
        b.Le(rf64 ? frames : 0, 8);
        b.Le(0, 4);
    }
    b.Tag("fmt ");
    b.Le(fmtBytes, 4);
    b.Le(described.tag, 2);
    b.Le(channels, 2);
    b.Le(rate, 4);
    b.Le(uint64_t{rate} * blockAlign, 4);
    b.Le(blockAlign, 2);
    b.Le(8 * sampleBytes, 2);
    if (fmtBytes == 18) b.Le(0, 2);  // no extension
    if (fmtBytes == 40) {
        // WAVE_FORMAT_EXTENSIBLE: valid bits, the speakers (front centre for
        // one channel, front left and right for two), KSDATAFORMAT_SUBTYPE_PCM.
        static constexpr uint8_t kPcmSubtype[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                    0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        b.Le(22, 2);
        b.Le(8 * sampleBytes, 2);
        b.Le(channels == 1 ? 0x4 : 0x3, 4);
        b.Bytes(kPcmSubtype, 16);
    }
    if (described.fact) {
        b.Tag("fact");
        b.Le(4, 4);
        b.Le(size32(frames), 4);
    }
    b.Tag("data");
    b.Le(size32(dataBytes), 4);
    return header;
}

namespace {

uint64_t RiffSize(PcmFormat format, uint16_t channels, uint32_t rate, WaveShape shape, uint64_t dataBytes) {
    return MakeWaveHeader(format, channels, rate, shape, 0).size - 8 + dataBytes;
}

}  // namespace

WaveShape RoomShape(PcmFormat format, uint16_t channels, uint32_t rate, uint64_t dataBytes) {
    return RiffSize(format, channels, rate, kWaveRiffReserved, dataBytes) > WaveRf64Threshold() ? kWaveRf64
                                                                                                : kWaveRiffReserved;
}

bool WaveNearThreshold(PcmFormat format, uint16_t channels, uint32_t rate, uint64_t dataBytes) {
    return RiffSize(format, channels, rate, kWaveRiff, dataBytes) > WaveRf64Threshold() / 8;
}

}  // namespace quarvel
