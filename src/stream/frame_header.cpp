// SPDX-License-Identifier: BSD-2-Clause
#include "stream/frame_header.h"

#include <cstring>

#include "stream/frame_geometry.h"

namespace quarvel {

namespace {

// The decoder's parse divides by -999 for the reserved sampling frequency,
// so that its length comes out negative; the geometry gives no length there.
constexpr int32_t kReservedRateDiv50 = -999;

uint32_t DecoderKbps(int id, int layerCode, int bitrateIndex) {
    return BitRateKbps(VersionOfId(id), (layerCode & 1) ? kLayer1 : kLayer2, bitrateIndex);
}

// The length of a Layer I or II frame without its padding slot.
int16_t DecoderFrameLength(int id, MpegLayer layer, int bitrateIndex, int samplingFrequency) {
    const MpegVersion version = VersionOfId(id);
    const uint32_t kbps = BitRateKbps(version, layer, bitrateIndex);
    if ((samplingFrequency & 3) == 3) {
        // Slots per frame x kbit/s x 1000 / (frequency / 50).
        const int32_t perFrame = static_cast<int32_t>(SamplesPerFrame(version, layer) / 8 / SlotBytes(layer));
        return static_cast<int16_t>(static_cast<int32_t>(kbps) * perFrame * 20 / kReservedRateDiv50 *
                                    static_cast<int32_t>(SlotBytes(layer)));
    }
    return static_cast<int16_t>(
        FrameBytes(version, layer, kbps * 1000, SampleRateHz(version, samplingFrequency), false));
}

}  // namespace

uint32_t BitRateBitsPerSecond(const FrameFields& header) {
    int index = header.bitrate_index & 15;
    if (index == 15) return 0xFFFFFFFFu;
    return DecoderKbps(header.ID, header.layer, index) * 1000u;
}

uint32_t OutputSampleRate(int16_t id, int16_t samplingFrequency, int16_t nr) {
    if (samplingFrequency < 0 || samplingFrequency > 2 || nr < 0 || nr > 2) return 0;
    return SampleRateHz(VersionOfId(id), samplingFrequency) >> nr;
}

int16_t Layer2FrameLength(int id, int bitrateIndex, int samplingFrequency) {
    return DecoderFrameLength(id, kLayer2, bitrateIndex, samplingFrequency);
}

int16_t Layer1FrameLength(int id, int bitrateIndex, int samplingFrequency) {
    return DecoderFrameLength(id, kLayer1, bitrateIndex, samplingFrequency);
}

uint32_t FreeFormatBitRate(uint32_t frameLength, const FrameFields& header) {
    const MpegVersion version = VersionOfId(header.ID);
    return BitRateOfFrameBytes(version, LayerOfCode(header.layer), frameLength,
                               SampleRateHz(version, header.sampling_frequency));
}

void FillHeaderFields(FrameFields& header, const uint8_t* bytes) {
    auto bits = [bytes](int at, int shift, int mask) { return static_cast<uint8_t>((bytes[at] >> shift) & mask); };
    header.ID = bits(1, 3, 1);
    header.layer = bits(1, 1, 3);
    header.protection_bit = bits(1, 0, 1);
    header.bitrate_index = bits(2, 4, 15);
    header.sampling_frequency = bits(2, 2, 3);
    header.padding_bit = bits(2, 1, 1);
    header.private_bit = bits(2, 0, 1);
    header.mode = bits(3, 6, 3);
    header.mode_extension = bits(3, 4, 3);
    header.copyright = bits(3, 3, 1);
    header.original_copy = bits(3, 2, 1);
    header.emphasis = bits(3, 0, 3);
}

int16_t ParseFrameHeader(const uint8_t* bytes, uint16_t available, FrameFields& header) {
    if (available > 10000) available = 10000;
    header.syncword = 0;
    // Four header bytes must be there to be read at all.
    if (bytes == nullptr || available < 4 || !IsFrameStart(bytes)) return 0;
    header.syncword = 1;
    FillHeaderFields(header, bytes);
    if (header.bitrate_index == 0) return FreeFormatLength(bytes, available, header);

    // Layer III and the reserved layer give no length.
    const MpegLayer layer = LayerOfCode(header.layer);
    if (layer != kLayer1 && layer != kLayer2) return 0;
    return DecoderFrameLength(header.ID, layer, header.bitrate_index, header.sampling_frequency);
}

int16_t FreeFormatLength(const uint8_t* bytes, uint16_t available, const FrameFields& header) {
    if (available > 10000) available = 10000;
    const auto slot = static_cast<int32_t>(SlotBytes(LayerOfCode(header.layer)));
    int32_t searchStart = header.layer == 3 ? 24 : 72;
    const int32_t pad = header.padding_bit & 1;
    const int32_t limit = static_cast<int32_t>(available) - 3;
    auto matches = [&](int32_t at) { return bytes[at] == bytes[0] && bytes[at + 1] == bytes[1]; };

    while (searchStart < 2000) {
        int32_t j = searchStart;
        while (j < limit && !matches(j)) ++j;
        if (j >= limit) return 0;
        int32_t candidate = j - pad * slot;
        if (candidate <= 0) return 0;
        searchStart = j + 1;

        // Every frame start in the window must line up with the candidate.
        int32_t at = 0, steps = 0;
        bool broken = false;
        for (;;) {
            int32_t next = at + candidate + ((bytes[at + 2] >> 1) & 1) * slot;
            if (next >= limit) break;
            if (!matches(next)) {
                broken = true;
                break;
            }
            ++steps;
            at = next;
        }
        if (!broken && steps >= 1) return static_cast<int16_t>(candidate);
    }
    return 0;
}

}  // namespace quarvel
