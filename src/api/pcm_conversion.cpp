// SPDX-License-Identifier: BSD-2-Clause
#include "api/pcm_conversion.h"

#include <cstring>

#include "quarvel/decoder.h"

namespace quarvel {

uint32_t FormatSampleBytes(int32_t format) {
    switch (format) {
        case QUARVEL_FORMAT_S24:
            return 3;
        case QUARVEL_FORMAT_S32:
        case QUARVEL_FORMAT_F32:
            return 4;
        default:
            return 2;
    }
}

void ConvertPcm(const uint8_t* in, uint32_t samples, int32_t format, uint8_t* out) {
    switch (format) {
        case QUARVEL_FORMAT_S24:
            for (uint32_t i = 0; i < samples; ++i, in += 2, out += 3) {
                out[0] = 0;
                out[1] = in[0];
                out[2] = in[1];
            }
            return;
        case QUARVEL_FORMAT_S32:
            for (uint32_t i = 0; i < samples; ++i, in += 2, out += 4) {
                out[0] = out[1] = 0;
                out[2] = in[0];
                out[3] = in[1];
            }
            return;
        case QUARVEL_FORMAT_F32:
            for (uint32_t i = 0; i < samples; ++i, in += 2, out += 4) {
                const auto s = static_cast<int16_t>(in[0] | in[1] << 8);
                const float f = static_cast<float>(s) / 32768.0f;  // exact: 16 bits fit the mantissa
                uint32_t bits;
                std::memcpy(&bits, &f, 4);
                for (int b = 0; b < 4; ++b) out[b] = static_cast<uint8_t>(bits >> (8 * b));
            }
            return;
        default:
            std::memcpy(out, in, 2 * size_t{samples});
    }
}

}  // namespace quarvel
