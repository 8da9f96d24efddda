// SPDX-License-Identifier: BSD-2-Clause
#include "config/options_dialog.h"

#include "config/decode_settings.h"
#include "config/dialog_resources.h"
#include "config/settings_file.h"

namespace quarvel {
namespace {

constexpr const char* kTemplateName = "HICONFIGSOUND";

void CheckSettings(DialogWindow* dialog, const DecodeSettings& s) {
    CheckRadioButton(dialog, kRateButton, kRateButton + 2, kRateButton + s.nr);
    CheckRadioButton(dialog, kPrecisionButton, kPrecisionButton + 3, kPrecisionButton + s.nt);
    CheckRadioButton(dialog, kOutputButton, kOutputButton + 3, kOutputButton + s.nc);
}

// CONFIGSOUND's third step: any result but 0 (also -1, no dialog) gives the
// library the current set, which OK has already set.
void FinishConfigSound(SettingsState& settings, int result) {
    if (result != 0) GiveDecodeSettings(settings, settings.current);
}

}  // namespace

bool DecodeOptionsProc(DialogWindow* dialog, unsigned message, uintptr_t wParam, intptr_t) {
    if (dialog->context == nullptr) return false;
    DecodeOptionsEdit& edit = *static_cast<DecodeOptionsEdit*>(dialog->context);
    SettingsState& settings = *edit.settings;
    DecodeSettings& workingSettings = edit.working;
    switch (message) {
        case WM_INITDIALOG:
            if (settings.given == 0)
                ReadSettingsFile(SettingsPath(settings), workingSettings, true);
            else
                workingSettings = settings.current;
            CheckSettings(dialog, workingSettings);
            return true;
        case WM_COMMAND: {
            auto id = static_cast<intptr_t>(wParam);
            if (id >= kRateButton && id <= kRateButton + 2) {
                workingSettings.nr = static_cast<int16_t>(id - kRateButton);
            } else if (id >= kPrecisionButton && id <= kPrecisionButton + 3) {
                workingSettings.nt = static_cast<int16_t>(id - kPrecisionButton);
            } else if (id >= kOutputButton && id <= kOutputButton + 3) {
                workingSettings.nc = static_cast<int16_t>(id - kOutputButton);
            } else if (id == IDOK) {
                settings.current = workingSettings;
                WriteSettingsFile(SettingsPath(settings), settings.current);
                EndDialog(dialog, 1);
            } else if (id == IDCANCEL) {
                EndDialog(dialog, 0);
            } else {
                return false;
            }
            return true;
        }
        case WM_CLOSE:
            EndDialog(dialog, 0);
            return true;
        default:
            return false;
    }
}

void ConfigSoundScripted(SettingsState& settings, const int* commands, size_t count) {
    DialogProc proc = MakeProcInstance(DecodeOptionsProc);
    DecodeOptionsEdit edit{&settings, {}};
    FinishConfigSound(settings, DialogBoxScripted(FindDialogResource(kTemplateName), proc, commands, count, &edit));
    FreeProcInstance(proc);
}

int ConfigSoundDialog(SettingsState& settings, uint16_t ownerWindow) {
    DialogProc proc = MakeProcInstance(DecodeOptionsProc);
    DecodeOptionsEdit edit{&settings, {}};
    const int result = DialogBox(FindDialogResource(kTemplateName), ownerWindow, proc, &edit);
    FinishConfigSound(settings, result);
    FreeProcInstance(proc);
    return result;
}

bool ConfigSoundScriptedStored(SettingsState& settings, const int* commands, size_t count) {
    SettingsFileLock lock(SettingsPath(settings));
    ConfigSoundScripted(settings, commands, count);
    return settings.given == 0 || SettingsFileHolds(SettingsPath(settings), settings.current);
}

}  // namespace quarvel
