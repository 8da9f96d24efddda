#include "config/decode_settings.h"

#include "api/library_state.h"

namespace quarvel {

DecodeSettings currentSettings = {0, 0, 0};
int16_t settingsGiven = 0;

void ApplySettingsStep() {
    if (settingsGiven == 0) GETDECODEINISETTINGS(SettingsPath(), &currentSettings);
}

}  // namespace quarvel

extern "C" QUARVEL_API void SETDECODE(DecodeSettings settings) {
    quarvel::EnsureStartup();
    quarvel::currentSettings = settings;
    quarvel::settingsGiven = 1;
}
