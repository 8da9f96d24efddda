// SPDX-License-Identifier: BSD-2-Clause
// The names of the decode settings' values, as the options dialog shows them.
#pragma once

#include <cstdint>

namespace quarvel {

inline constexpr const char* kRateLabels[] = {"Full", "Half", "Quarter"};
inline constexpr const char* kPrecisionLabels[] = {"Integer", "Floating", "Mixed", "Quick"};
inline constexpr const char* kOutputLabels[] = {"Stereo", "Mono", "Left", "Right"};

template <int N>
constexpr const char* SettingLabel(const char* const (&labels)[N], int value) {
    return value >= 0 && value < N ? labels[value] : nullptr;
}

inline const char* RateLabel(int nr) { return SettingLabel(kRateLabels, nr); }
inline const char* PrecisionLabel(int nt) { return SettingLabel(kPrecisionLabels, nt); }
inline const char* OutputLabel(int nc) { return SettingLabel(kOutputLabels, nc); }

}  // namespace quarvel
