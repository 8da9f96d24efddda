// SPDX-License-Identifier: BSD-2-Clause
#include "config/decode_settings.h"

#include "config/settings_file.h"

namespace quarvel {

DecodeSettings currentSettings = {0, 0, 0};
int16_t settingsGiven = 0;

void ApplySettingsStep() {
    if (settingsGiven == 0) ReadSettingsFile(SettingsPath(), currentSettings, true);
}

void GiveDecodeSettings(const DecodeSettings& settings) {
    currentSettings = settings;
    settingsGiven = 1;
}

}  // namespace quarvel
