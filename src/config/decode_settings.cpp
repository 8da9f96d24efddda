// SPDX-License-Identifier: BSD-2-Clause
#include "config/decode_settings.h"

#include "config/settings_file.h"

namespace quarvel {

void ApplySettingsStep(SettingsState& settings) {
    if (settings.given == 0) ReadSettingsFile(SettingsPath(settings), settings.current, true);
}

void GiveDecodeSettings(SettingsState& settings, const DecodeSettings& given) {
    settings.current = given;
    settings.given = 1;
}

}  // namespace quarvel
