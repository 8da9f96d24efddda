// SPDX-License-Identifier: BSD-2-Clause
// The "Decode Options" dialog: its procedure and the ways to run it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/decode_settings.h"
#include "platform/dialog_box.h"

namespace quarvel {

// Radio button ids: 600 + nr, 603 + nt, 607 + nc.
inline constexpr int kRateButton = 600;
inline constexpr int kPrecisionButton = 603;
inline constexpr int kOutputButton = 607;

// What the dialog edits, given as its context: an instance's settings, and
// the choice being made until OK.
struct DecodeOptionsEdit {
    SettingsState* settings;
    DecodeSettings working;
};

// The dialog procedure of "HICONFIGSOUND". It edits the working copy, opened
// from the settings file (unless SETDECODE gave them) or from the current
// set, and makes it the current set on OK.
bool DecodeOptionsProc(DialogWindow* dialog, unsigned message, uintptr_t wParam, intptr_t lParam);

// What CONFIGSOUND does; returns the dialog's result (0 Cancel, -1 no
// dialog could be shown, else OK).
int ConfigSoundDialog(SettingsState& settings, uint16_t ownerWindow);

// What CONFIGSOUND does, with `commands` (control ids, as if clicked in turn)
// in place of the user: for choosing settings without a terminal.
void ConfigSoundScripted(SettingsState& settings, const int* commands, size_t count);

// ConfigSoundScripted as one change of the settings file: the file stays
// locked from the dialog's first read to the read back, so that another
// process changing it meanwhile waits rather than mixes in. False when OK
// was pressed but the file does not hold the choice afterwards.
bool ConfigSoundScriptedStored(SettingsState& settings, const int* commands, size_t count);

}  // namespace quarvel
