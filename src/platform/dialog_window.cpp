// SPDX-License-Identifier: BSD-2-Clause
#include "platform/dialog_box.h"
#include "platform/dialog_input.h"

namespace quarvel {

int DialogControlIndex(const DialogWindow& dialog, int id) {
    if (dialog.dialogTemplate == nullptr) return -1;
    for (int i = 0; i < dialog.dialogTemplate->controlCount; ++i)
        if (dialog.dialogTemplate->controls[i].id == id) return i;
    return -1;
}

bool DialogCreate(DialogWindow& dialog, const DialogTemplate* dialogTemplate, DialogProc proc, void* context) {
    dialog = DialogWindow{};
    if (dialogTemplate == nullptr || proc == nullptr) return false;
    dialog.dialogTemplate = dialogTemplate;
    dialog.proc = proc;
    dialog.context = context;
    dialog.checked.assign(static_cast<size_t>(dialogTemplate->controlCount), 0);
    proc(&dialog, WM_INITDIALOG, 0, 0);
    DialogFocusFirst(dialog);
    return true;
}

bool CheckRadioButton(DialogWindow* dialog, int first, int last, int check) {
    if (dialog == nullptr || dialog->dialogTemplate == nullptr) return false;
    for (int i = 0; i < dialog->dialogTemplate->controlCount; ++i) {
        int id = dialog->dialogTemplate->controls[i].id;
        if (id >= first && id <= last) dialog->checked[static_cast<size_t>(i)] = id == check;
    }
    return true;
}

int IsDlgButtonChecked(const DialogWindow* dialog, int id) {
    if (dialog == nullptr) return 0;
    int index = DialogControlIndex(*dialog, id);
    return index >= 0 && dialog->checked[static_cast<size_t>(index)] ? 1 : 0;
}

bool EndDialog(DialogWindow* dialog, int result) {
    if (dialog == nullptr) return false;
    dialog->ended = true;
    dialog->result = result;
    return true;
}

int DialogBoxScripted(const DialogTemplate* dialogTemplate, DialogProc proc, const int* commands, size_t count,
                      void* context) {
    DialogWindow dialog;
    if (!DialogCreate(dialog, dialogTemplate, proc, context)) return -1;
    // A command for a control is what a click on it does; other ids go to the
    // procedure as they are.
    for (size_t i = 0; i < count && commands != nullptr && !dialog.ended; ++i) {
        int index = DialogControlIndex(dialog, commands[i]);
        if (index >= 0)
            DialogPressControl(dialog, index);
        else
            proc(&dialog, WM_COMMAND, static_cast<uintptr_t>(static_cast<intptr_t>(commands[i])), 0);
    }
    if (!dialog.ended) proc(&dialog, WM_CLOSE, 0, 0);
    return dialog.ended ? dialog.result : 0;
}

}  // namespace quarvel
