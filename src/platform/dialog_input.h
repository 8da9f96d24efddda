// SPDX-License-Identifier: BSD-2-Clause
// A dialog's keyboard and mouse, as Windows users know them: Tab between
// tab stops, arrows within a group, Space, Enter for OK, Esc for Cancel,
// accelerator letters, clicks.
#pragma once

#include "platform/dialog_box.h"

namespace quarvel {

enum class DialogKey : uint8_t {
    kTab,       // next tab stop (into a radio group: its checked button)
    kBackTab,   // previous tab stop
    kPrevious,  // Up or Left: previous control of the group (a radio button is also checked)
    kNext,      // Down or Right
    kSpace,     // presses the focused control
    kEnter,     // presses the focused push button, else sends IDOK
    kEscape,    // sends IDCANCEL
    kClose,     // the window's Close: WM_CLOSE
};

// Gives the focus to the first tab stop.
void DialogFocusFirst(DialogWindow& dialog);

void DialogHandleKey(DialogWindow& dialog, DialogKey key);

// A letter typed alone or with Alt: presses the push button or radio button
// whose accelerator it is (any case); an accelerator of a static text moves
// the focus to the control after it. False when no control has it.
bool DialogHandleLetter(DialogWindow& dialog, char letter);

// A click at (column, row) of the client area.
void DialogHandleClick(DialogWindow& dialog, int column, int row);

// What a click on the control does: focus, an auto radio button checks itself
// and clears its group, and the procedure gets WM_COMMAND with the id.
void DialogPressControl(DialogWindow& dialog, int index);

}  // namespace quarvel
