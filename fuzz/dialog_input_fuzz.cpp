// SPDX-License-Identifier: BSD-2-Clause
// Any sequence of keys, letters and clicks on the "Decode Options" dialog:
// the focus stays on a control that can take it, each radio group keeps
// exactly one checked button, and only the template's ids are sent.
#include <cstddef>
#include <cstdint>

#include "config/dialog_resources.h"
#include "platform/dialog_box.h"
#include "platform/dialog_input.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// Checks the defaults on opening, records nothing, never ends: the input
// goes on to the end of the data.
bool Proc(quarvel::DialogWindow* dialog, unsigned message, uintptr_t wParam, intptr_t) {
    using namespace quarvel;
    if (message == WM_INITDIALOG) {
        CheckRadioButton(dialog, 600, 602, 602);
        CheckRadioButton(dialog, 603, 606, 606);
        CheckRadioButton(dialog, 607, 610, 607);
    } else if (message == WM_COMMAND) {
        auto id = static_cast<intptr_t>(wParam);
        Check((id >= 600 && id <= 610) || id == IDOK || id == IDCANCEL);
    }
    return true;
}

int CheckedIn(const quarvel::DialogWindow& dialog, int first, int last) {
    int count = 0;
    for (int id = first; id <= last; ++id) count += quarvel::IsDlgButtonChecked(&dialog, id);
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarvel;
    DialogWindow dialog;
    if (!DialogCreate(dialog, FindDialogResource("HICONFIGSOUND"), Proc)) __builtin_trap();
    for (size_t i = 0; i + 1 < size; i += 2) {
        uint8_t kind = data[i], value = data[i + 1];
        if (kind % 3 == 0)
            DialogHandleKey(dialog, static_cast<DialogKey>(value % 8));
        else if (kind % 3 == 1)
            DialogHandleLetter(dialog, static_cast<char>(value));
        else
            DialogHandleClick(dialog, value % 64 - 4, value / 64 * 3 + kind / 3 % 4 - 1);
        Check(dialog.focus >= 0 && dialog.focus < dialog.dialogTemplate->controlCount);
        Check(dialog.dialogTemplate->controls[dialog.focus].kind != DialogControlKind::kStaticText);
        Check(CheckedIn(dialog, 600, 602) == 1 && CheckedIn(dialog, 603, 606) == 1 && CheckedIn(dialog, 607, 610) == 1);
    }
    return 0;
}
