// SPDX-License-Identifier: BSD-2-Clause
// What both fuzz targets share: settings from input bytes, a silent message hook.
#pragma once

#include <cstdint>

namespace quarvel::fuzz {

// A setting with `values` valid values from one byte: -1 to `values`, so one
// value beyond the range on each side.
inline int16_t Setting(uint8_t byte, int values) { return static_cast<int16_t>(byte % (values + 2) - 1); }

inline void QuietMessage(const char*, const char*, void*) {}

}  // namespace quarvel::fuzz
