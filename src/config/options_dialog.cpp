// SPDX-License-Identifier: BSD-2-Clause
#include "config/options_dialog.h"

#include "config/decode_settings.h"
#include "config/dialog_resources.h"
#include "config/settings_file.h"

namespace quarvel {
namespace {

// The choice being edited; it lives while the dialog is open (the dialog is
// modal, so there is only ever one).
DecodeSettings workingSettings;

constexpr const char* kTemplateName = "HICONFIGSOUND";

void CheckSettings(DialogWindow* dialog, const DecodeSettings& s) {
    CheckRadioButton(dialog, kRateButton, kRateButton + 2, kRateButton + s.nr);
    CheckRadioButton(dialog, kPrecisionButton, kPrecisionButton + 3, kPrecisionButton + s.nt);
    CheckRadioButton(dialog, kOutputButton, kOutputButton + 3, kOutputButton + s.nc);
}

// CONFIGSOUND's third step: any result but 0 (also -1, no dialog) hands the
// library currentSettings, which OK has already set.
void FinishConfigSound(int result) {
    if (result != 0) SETDECODE(currentSettings);
}

}  // namespace

bool DecodeOptionsProc(DialogWindow* dialog, unsigned message, uintptr_t wParam, intptr_t) {
    switch (message) {
        case WM_INITDIALOG:
            if (settingsGiven == 0)
                GETDECODEINISETTINGS(SettingsPath(), &workingSettings);
            else
                workingSettings = currentSettings;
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
                currentSettings = workingSettings;
                WriteSettingsFile(SettingsPath(), currentSettings);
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

void ConfigSoundScripted(const int* commands, size_t count) {
    DialogProc proc = MakeProcInstance(DecodeOptionsProc);
    FinishConfigSound(DialogBoxScripted(FindDialogResource(kTemplateName), proc, commands, count));
    FreeProcInstance(proc);
}

int ConfigSoundDialog(uint16_t ownerWindow) {
    DialogProc proc = MakeProcInstance(DecodeOptionsProc);
    const int result = DialogBox(FindDialogResource(kTemplateName), ownerWindow, proc);
    FinishConfigSound(result);
    FreeProcInstance(proc);
    return result;
}

bool ConfigSoundScriptedStored(const int* commands, size_t count) {
    SettingsFileLock lock(SettingsPath());
    ConfigSoundScripted(commands, count);
    return settingsGiven == 0 || SettingsFileHolds(SettingsPath(), currentSettings);
}

}  // namespace quarvel
