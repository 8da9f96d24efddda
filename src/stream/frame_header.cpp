// SPDX-License-Identifier: BSD-2-Clause
#include "stream/frame_header.h"

#include <cstring>

namespace quarvel {

const int16_t kBitRateKbps[2][2][16] = {
    // ID 0: lower sampling frequencies.
    {{0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0}},
    // ID 1: MPEG-1.
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0}},
};

const int16_t kSampleRateDiv50[2][4] = {{441, 480, 320, -999}, {882, 960, 640, -999}};

uint32_t BitRateBitsPerSecond(const FrameFields& header) {
    int index = header.bitrate_index & 15;
    if (index == 15) return 0xFFFFFFFFu;
    int id = header.ID & 1;
    int odd = header.layer & 1;
    return static_cast<uint32_t>(kBitRateKbps[id][odd][index]) * 1000u;
}

uint32_t OutputSampleRate(int16_t id, int16_t samplingFrequency, int16_t nr) {
    if (samplingFrequency < 0 || samplingFrequency > 2 || nr < 0 || nr > 2) return 0;
    uint32_t rate = static_cast<uint32_t>(kSampleRateDiv50[id & 1][samplingFrequency]) * 50u;
    return rate >> nr;
}

int16_t Layer2FrameLength(int id, int bitrateIndex, int samplingFrequency) {
    return static_cast<int16_t>(kBitRateKbps[id & 1][0][bitrateIndex & 15] * 2880 /
                                kSampleRateDiv50[id & 1][samplingFrequency & 3]);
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

    int32_t kbps = kBitRateKbps[header.ID][header.layer & 1][header.bitrate_index];
    int32_t rateDiv50 = kSampleRateDiv50[header.ID][header.sampling_frequency];
    if (header.layer == 2) return Layer2FrameLength(header.ID, header.bitrate_index, header.sampling_frequency);
    if (header.layer == 3) return static_cast<int16_t>(kbps * 240 / rateDiv50 * 4);
    return 0;
}

int16_t FreeFormatLength(const uint8_t* bytes, uint16_t available, const FrameFields& header) {
    if (available > 10000) available = 10000;
    const int32_t slot = header.layer == 3 ? 4 : 1;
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
