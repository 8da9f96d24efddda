// SPDX-License-Identifier: BSD-2-Clause
// The three decode settings, a library instance's current set and the
// settings file.
#pragma once

#include <cstdint>
#include <string>

#include "quarvel/quarvel.h"
#include "stream/frame_geometry.h"

namespace quarvel {

// One record per library instance, which the edge owns and hands to the
// routines that read or change the settings.
struct SettingsState {
    DecodeSettings current = {0, 0, 0};  // (0, 0, 0) at load
    int16_t given = 0;                   // set by SETDECODE, never cleared
    std::string path;                    // named by SETSETTINGSPATH; empty: the default
};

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
const char* SettingsPath(const SettingsState& settings);

// Makes `given` the current set, no longer read from the settings file.
void GiveDecodeSettings(SettingsState& settings, const DecodeSettings& given);

// The step every playback load takes: read the settings file into the
// current set unless SETDECODE has given them.
void ApplySettingsStep(SettingsState& settings);

}  // namespace quarvel
