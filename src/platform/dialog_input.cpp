// SPDX-License-Identifier: BSD-2-Clause
#include "platform/dialog_input.h"

#include "platform/dialog_layout.h"

namespace quarvel {
namespace {

const DialogControl& ControlAt(const DialogWindow& dialog, int index) { return dialog.dialogTemplate->controls[index]; }

int ControlCount(const DialogWindow& dialog) {
    return dialog.dialogTemplate != nullptr ? dialog.dialogTemplate->controlCount : 0;
}

bool Focusable(const DialogControl& control) { return control.kind != DialogControlKind::kStaticText; }

// The controls arrow keys move between: consecutive controls of one kind,
// a group flag starting a new run.
struct Run {
    int begin;
    int end;
};

Run RunOf(const DialogWindow& dialog, int index) {
    const DialogControlKind kind = ControlAt(dialog, index).kind;
    Run run{index, index + 1};
    while (run.begin > 0 && (ControlAt(dialog, run.begin).flags & kControlGroup) == 0 &&
           ControlAt(dialog, run.begin - 1).kind == kind)
        --run.begin;
    while (run.end < ControlCount(dialog) && (ControlAt(dialog, run.end).flags & kControlGroup) == 0 &&
           ControlAt(dialog, run.end).kind == kind)
        ++run.end;
    return run;
}

// Entering a radio group lands on its checked button.
int EntryOf(const DialogWindow& dialog, int index) {
    if (ControlAt(dialog, index).kind != DialogControlKind::kAutoRadioButton) return index;
    Run run = RunOf(dialog, index);
    for (int i = run.begin; i < run.end; ++i)
        if (dialog.checked[static_cast<size_t>(i)]) return i;
    return index;
}

// The next (step 1) or previous (step -1) tab stop, wrapping around.
void MoveToTabStop(DialogWindow& dialog, int step) {
    int n = ControlCount(dialog);
    if (n == 0) return;
    int start;
    if (dialog.focus < 0) {
        start = step > 0 ? 0 : n - 1;
    } else if (ControlAt(dialog, dialog.focus).kind == DialogControlKind::kAutoRadioButton) {
        // A radio group is one stop: leave it whole.
        Run run = RunOf(dialog, dialog.focus);
        start = step > 0 ? run.end : run.begin - 1;
    } else {
        start = dialog.focus + step;
    }
    for (int k = 0; k < n; ++k) {
        int i = ((start + step * k) % n + n) % n;
        const DialogControl& control = ControlAt(dialog, i);
        if (Focusable(control) && (control.flags & kControlTabStop) != 0) {
            dialog.focus = EntryOf(dialog, i);
            return;
        }
    }
}

void SendCommand(DialogWindow& dialog, int id) {
    dialog.proc(&dialog, WM_COMMAND, static_cast<uintptr_t>(static_cast<intptr_t>(id)), 0);
}

void MoveInRun(DialogWindow& dialog, int step) {
    if (dialog.focus < 0) return;
    Run run = RunOf(dialog, dialog.focus);
    int size = run.end - run.begin;
    int target = run.begin + ((dialog.focus - run.begin + step) % size + size) % size;
    if (ControlAt(dialog, target).kind == DialogControlKind::kAutoRadioButton)
        DialogPressControl(dialog, target);
    else
        dialog.focus = target;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

void DialogFocusFirst(DialogWindow& dialog) {
    dialog.focus = -1;
    MoveToTabStop(dialog, 1);
}

void DialogPressControl(DialogWindow& dialog, int index) {
    if (index < 0 || index >= ControlCount(dialog) || !Focusable(ControlAt(dialog, index))) return;
    dialog.focus = index;
    if (ControlAt(dialog, index).kind == DialogControlKind::kAutoRadioButton) {
        Run run = RunOf(dialog, index);
        for (int i = run.begin; i < run.end; ++i) dialog.checked[static_cast<size_t>(i)] = i == index;
    }
    SendCommand(dialog, ControlAt(dialog, index).id);
}

void DialogHandleKey(DialogWindow& dialog, DialogKey key) {
    if (dialog.proc == nullptr) return;
    switch (key) {
        case DialogKey::kTab:
            MoveToTabStop(dialog, 1);
            break;
        case DialogKey::kBackTab:
            MoveToTabStop(dialog, -1);
            break;
        case DialogKey::kPrevious:
            MoveInRun(dialog, -1);
            break;
        case DialogKey::kNext:
            MoveInRun(dialog, 1);
            break;
        case DialogKey::kSpace:
            DialogPressControl(dialog, dialog.focus);
            break;
        case DialogKey::kEnter:
            if (dialog.focus >= 0 && ControlAt(dialog, dialog.focus).kind == DialogControlKind::kPushButton)
                SendCommand(dialog, ControlAt(dialog, dialog.focus).id);
            else
                SendCommand(dialog, IDOK);
            break;
        case DialogKey::kEscape:
            SendCommand(dialog, IDCANCEL);
            break;
        case DialogKey::kClose:
            dialog.proc(&dialog, WM_CLOSE, 0, 0);
            break;
    }
}

bool DialogHandleLetter(DialogWindow& dialog, char letter) {
    if (dialog.proc == nullptr) return false;
    for (int i = 0; i < ControlCount(dialog); ++i) {
        int accelerator;
        std::string label = ControlLabel(ControlAt(dialog, i).text, &accelerator);
        if (accelerator < 0 || Lower(label[static_cast<size_t>(accelerator)]) != Lower(letter)) continue;
        if (Focusable(ControlAt(dialog, i))) {
            DialogPressControl(dialog, i);
        } else {
            for (int next = i + 1; next < ControlCount(dialog); ++next) {
                if (!Focusable(ControlAt(dialog, next))) continue;
                dialog.focus = EntryOf(dialog, next);
                break;
            }
        }
        return true;
    }
    return false;
}

void DialogHandleClick(DialogWindow& dialog, int column, int row) {
    if (dialog.proc == nullptr) return;
    DialogPressControl(dialog, ControlAtCell(*dialog.dialogTemplate, column, row));
}

}  // namespace quarvel
