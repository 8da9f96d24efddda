// Small arithmetic helpers of the synthesis: rounding of derived constants,
// rounded products and the saturated 16-bit store.
#pragma once

#include <cmath>
#include <cstdint>

namespace quarvel {

// Rounds half away from zero, the rule for every constant derived from a real.
inline int32_t RoundHalfAway(double value) {
    return static_cast<int32_t>(value >= 0.0 ? std::trunc(value + 0.5) : std::trunc(value - 0.5));
}

// value * coefficient / 2^bits, rounded to nearest (ties up), in 64 bits.
template <int bits>
inline int32_t MulRound(int32_t value, int32_t coefficient) {
    return static_cast<int32_t>((int64_t{value} * coefficient + (int64_t{1} << (bits - 1))) >> bits);
}

inline int16_t SaturateSample(int64_t value) {
    return static_cast<int16_t>(value < -32768 ? -32768 : (value > 32767 ? 32767 : value));
}

// Rounds a sample computed in floating point, saturating to 16 bits.
inline int16_t RoundSample(double value) {
    if (value >= 32767.0) return 32767;
    if (value <= -32768.0) return -32768;
    return static_cast<int16_t>(std::lrint(value));
}

// PCM is little-endian whatever the host.
inline void StoreSample(uint8_t* out, int16_t sample) {
    out[0] = static_cast<uint8_t>(sample);
    out[1] = static_cast<uint8_t>(static_cast<uint16_t>(sample) >> 8);
}

}  // namespace quarvel
