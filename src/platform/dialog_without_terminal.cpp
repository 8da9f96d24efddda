// SPDX-License-Identifier: BSD-2-Clause
// The dialog box of a build without curses: there is never a terminal to
// show it on, so it fails as it does when the streams are no terminal.
#include "platform/dialog_box.h"

namespace quarvel {

bool DialogTerminalAvailable() { return false; }

int DialogBox(const DialogTemplate*, uint16_t, DialogProc, void*) { return -1; }

}  // namespace quarvel
