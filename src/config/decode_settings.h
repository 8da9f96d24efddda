// SPDX-License-Identifier: BSD-2-Clause
// The three decode settings, the library's current set and the settings file.
#pragma once

#include <cstdint>

#include "quarvel/quarvel.h"
#include "stream/frame_geometry.h"

namespace quarvel {

extern DecodeSettings currentSettings;  // (0, 0, 0) at load
extern int16_t settingsGiven;           // set by SETDECODE, never cleared

// Output channels by nc: 2, 1, 1, 1. Values outside 0..3 count as one channel.
inline int16_t OutputChannelCount(int16_t nc) { return nc == 0 ? 2 : 1; }

// (1152 >> nr) x channels x 2; nr outside 0..2 is taken as 2 so that the
// size stays meaningful (configuration refuses such an nr anyway).
inline uint16_t PcmBytesPerFrame(int16_t nr, int16_t channels) {
    int16_t shift = (nr >= 0 && nr <= 2) ? nr : 2;
    return static_cast<uint16_t>((kSamplesPerFrame >> shift) * channels * 2);
}
inline uint16_t PcmBytesPerFrame(const DecodeSettings& s) { return PcmBytesPerFrame(s.nr, OutputChannelCount(s.nc)); }

// The settings file path in use (see SETSETTINGSPATH); never null.
const char* SettingsPath();

// Makes `settings` the current set, no longer read from the settings file.
void GiveDecodeSettings(const DecodeSettings& settings);

// The step every playback load takes: read the settings file into
// currentSettings unless SETDECODE has given them.
void ApplySettingsStep();

}  // namespace quarvel
