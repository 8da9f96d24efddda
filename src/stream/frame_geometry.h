// SPDX-License-Identifier: BSD-2-Clause
// The geometry of an MPEG audio frame for every version and layer: bit-rate
// and sampling-frequency tables, samples per frame, slot size and the frame
// length. Everything that measures a frame takes it from here.
#pragma once

#include <cstdint>

namespace quarvel {

// Layer II, the layer decoded: a frame is 36 blocks of 32 subband samples
// (three parts of twelve), 1152 samples per channel.
inline constexpr uint32_t kSubbands = 32;
inline constexpr uint32_t kBlocksPerFrame = 36;
inline constexpr uint32_t kSamplesPerFrame = kBlocksPerFrame * kSubbands;

// The version as the header's two bits after the sync word give it
// (byte 1, bits 4-3): 3 MPEG-1, 2 MPEG-2 lower sampling frequencies, 0 the
// MPEG-2.5 extension below those, 1 reserved.
enum MpegVersion : uint8_t { kMpeg1, kMpeg2, kMpeg25, kMpegReserved };

constexpr MpegVersion VersionOfBits(int bits) {
    switch (bits & 3) {
        case 3:
            return kMpeg1;
        case 2:
            return kMpeg2;
        case 0:
            return kMpeg25;
        default:
            return kMpegReserved;
    }
}

// The header's layer code of Layer II, the layer decoded.
inline constexpr int kLayer2Code = 2;

// True when byte 1 of a header (after its 0xFF byte) holds the rest of the
// 12-bit sync word and Layer II's code, the ID bit either way: an MPEG-1 or
// MPEG-2 Layer II frame, which the decoder reads.
constexpr bool IsLayer2SyncByte(uint8_t byte1) { return (byte1 & 0xF6) == (0xF0 | kLayer2Code << 1); }

// The same for Layer I's code or Layer II's: the layers decoded.
constexpr bool IsDecodedSyncByte(uint8_t byte1) { return (byte1 & 0xF4) == 0xF4; }

// The decoder's header record knows only the ID bit: 1 MPEG-1, 0 MPEG-2.
constexpr MpegVersion VersionOfId(int id) { return (id & 1) ? kMpeg1 : kMpeg2; }

// The layer, numbered as its name (the header's code is the other way round).
enum MpegLayer : uint8_t { kLayerReserved = 0, kLayer1 = 1, kLayer2 = 2, kLayer3 = 3 };

// The layer from the header's layer code (byte 1, bits 2-1: 3 Layer I,
// 2 Layer II, 1 Layer III, 0 reserved).
constexpr MpegLayer LayerOfCode(int code) {
    switch (code & 3) {
        case 3:
            return kLayer1;
        case 2:
            return kLayer2;
        case 1:
            return kLayer3;
        default:
            return kLayerReserved;
    }
}

// Bit rates in kbit/s by [MPEG-1 or not][layer - 1][bitrate_index]; index 0
// (free format) and 15 (forbidden) hold 0. MPEG-2 and MPEG-2.5 share a table,
// Layers II and III there the same row.
inline constexpr uint16_t kBitRateKbps[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};

// Sampling frequencies in Hz by [version][sampling_frequency]; the reserved
// index 3 and the reserved version hold 0.
inline constexpr uint32_t kSampleRateHz[4][4] = {
    {44100, 48000, 32000, 0},
    {22050, 24000, 16000, 0},
    {11025, 12000, 8000, 0},
    {0, 0, 0, 0},
};

// kbit/s of a bitrate_index; 0 for free format, index 15, a reserved version
// or layer.
constexpr uint32_t BitRateKbps(MpegVersion version, MpegLayer layer, int index) {
    if (version == kMpegReserved || layer == kLayerReserved) return 0;
    return kBitRateKbps[version == kMpeg1 ? 0 : 1][layer - 1][index & 15];
}

constexpr uint32_t SampleRateHz(MpegVersion version, int samplingFrequency) {
    return kSampleRateHz[version & 3][samplingFrequency & 3];
}

// Samples per channel in a frame: 384 for Layer I, 1152 for Layer II and
// MPEG-1 Layer III, 576 for Layer III at the lower frequencies; 0 for the
// reserved layer.
constexpr uint32_t SamplesPerFrame(MpegVersion version, MpegLayer layer) {
    switch (layer) {
        case kLayer1:
            return 384;
        case kLayer2:
            return kSamplesPerFrame;
        case kLayer3:
            return version == kMpeg1 ? kSamplesPerFrame : kSamplesPerFrame / 2;
        case kLayerReserved:
            return 0;
    }
    return 0;
}

// Bytes of a slot, the unit of a frame's length and of its padding.
constexpr uint32_t SlotBytes(MpegLayer layer) {
    switch (layer) {
        case kLayer1:
            return 4;
        case kLayer2:
        case kLayer3:
        case kLayerReserved:
            return 1;
    }
    return 1;
}

// Bytes of a frame at `bitRate` bit/s and `sampleRate` Hz: its whole slots
// (samples / 8 x bit rate / sampling frequency, rounded down to a slot) and
// the padding slot when `padded`. 0 when the rates give no length.
constexpr uint32_t FrameBytes(MpegVersion version, MpegLayer layer, uint32_t bitRate, uint32_t sampleRate,
                              bool padded) {
    const uint32_t slot = SlotBytes(layer);
    const uint64_t perFrame = uint64_t{SamplesPerFrame(version, layer)} / 8 / slot;
    if (perFrame == 0 || bitRate == 0 || sampleRate == 0) return 0;
    return static_cast<uint32_t>(perFrame * bitRate / sampleRate * slot) + (padded ? slot : 0);
}

// The bit rate a free-format frame of `frameBytes` bytes (without padding)
// stands for; 0 when the sampling frequency or layer gives none.
constexpr uint32_t BitRateOfFrameBytes(MpegVersion version, MpegLayer layer, uint32_t frameBytes, uint32_t sampleRate) {
    const uint32_t perFrame = SamplesPerFrame(version, layer) / 8;
    return perFrame == 0 ? 0 : static_cast<uint32_t>(uint64_t{frameBytes} * sampleRate / perFrame);
}

// What four header bytes say about their frame.
struct FrameGeometry {
    MpegVersion version;
    MpegLayer layer;           // never kLayerReserved
    bool freeFormat;           // bitrate_index 0: the length comes from the stream
    bool padded;               // the padding slot follows
    uint32_t bitRate;          // bit/s; 0 for free format
    uint32_t sampleRate;       // Hz
    uint32_t samplesPerFrame;  // per channel
    uint32_t slotBytes;        // 4 for Layer I, else 1
    uint32_t frameBytes;       // padding included; 0 for free format
};

// False when the bytes are no frame header: no 11-bit sync, a reserved
// version, layer or sampling frequency, or the forbidden bitrate_index 15.
bool ReadFrameGeometry(const uint8_t* header, FrameGeometry* geometry);

}  // namespace quarvel
