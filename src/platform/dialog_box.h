// SPDX-License-Identifier: BSD-2-Clause
// Modal dialog boxes: a template shown in the terminal, its dialog procedure
// fed with messages, and the calls a procedure makes on its dialog.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/dialog_template.h"

namespace quarvel {

// Messages a dialog procedure receives.
inline constexpr unsigned WM_INITDIALOG = 0x0110;  // before the dialog is shown
inline constexpr unsigned WM_COMMAND = 0x0111;     // wParam: the id of the control used
inline constexpr unsigned WM_CLOSE = 0x0010;       // the window's Close was chosen

// The standard push-button ids: Enter presses IDOK, Esc IDCANCEL.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

struct DialogWindow;

// Returns true for the messages it handles, false for the others.
using DialogProc = bool (*)(DialogWindow* dialog, unsigned message, uintptr_t wParam, intptr_t lParam);

// A dialog while it is open. The terminal is only one way to drive it: the
// same state can be fed with input or commands directly.
struct DialogWindow {
    const DialogTemplate* dialogTemplate = nullptr;
    DialogProc proc = nullptr;
    std::vector<uint8_t> checked;  // by control index
    int focus = -1;                // control index holding the focus, -1 none
    bool ended = false;
    int result = 0;
    void* context = nullptr;  // the caller's, given when the dialog is created
};

// Procedure instances exist for 16-bit code segments; here the procedure's
// own address serves.
inline DialogProc MakeProcInstance(DialogProc proc) { return proc; }
inline void FreeProcInstance(DialogProc) {}

// Runs the dialog modally in the terminal until the procedure calls
// EndDialog, and returns the value it passed there. Returns -1 when the
// dialog cannot be created: no template or procedure, or no terminal to
// show it on (DialogTerminalAvailable). While waiting
// for input it lets the host's event loop run. SIGINT, SIGTERM and SIGHUP
// close the dialog (WM_CLOSE, ending as 0), restore the terminal and are
// then raised again under the disposition the process had before.
int DialogBox(const DialogTemplate* dialogTemplate, uint16_t owner, DialogProc proc, void* context = nullptr);

// True when DialogBox can show a dialog: standard input and output are a
// terminal whose type is known and can place the cursor.
bool DialogTerminalAvailable();

// Runs the dialog without a terminal: WM_INITDIALOG, then WM_COMMAND for each
// id in `commands` until the dialog ends, then WM_CLOSE if it is still open.
// Returns the EndDialog value (0 when the dialog never ended), or -1 without
// template or procedure.
int DialogBoxScripted(const DialogTemplate* dialogTemplate, DialogProc proc, const int* commands, size_t count,
                      void* context = nullptr);

// Sets the dialog up (no control checked, nothing ended, `context` in
// place for the procedure), sends WM_INITDIALOG and gives the focus to the first tab stop. False without
// template or procedure.
bool DialogCreate(DialogWindow& dialog, const DialogTemplate* dialogTemplate, DialogProc proc, void* context = nullptr);

// Checks the button `check` and clears every other button with an id in
// first..last. True.
bool CheckRadioButton(DialogWindow* dialog, int first, int last, int check);

// 1 when the button with this id is checked, else 0.
int IsDlgButtonChecked(const DialogWindow* dialog, int id);

// Ends the dialog with `result` once the current message is handled. True.
bool EndDialog(DialogWindow* dialog, int result);

// Index of the control with this id, or -1.
int DialogControlIndex(const DialogWindow& dialog, int id);

}  // namespace quarvel
