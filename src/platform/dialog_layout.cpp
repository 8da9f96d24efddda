// SPDX-License-Identifier: BSD-2-Clause
#include "platform/dialog_layout.h"

namespace quarvel {

std::string ControlLabel(const char* text, int* accelerator) {
    std::string label;
    int found = -1;
    for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
        if (*p == '&' && p[1] != '\0') {
            ++p;
            if (*p != '&' && found < 0) found = static_cast<int>(label.size());
        }
        label += *p;
    }
    if (accelerator != nullptr) *accelerator = found;
    return label;
}

int TextColumns(const std::string& text) {
    int columns = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++columns;
    return columns;
}

ControlCells ControlCellsOf(const DialogControl& control) {
    int textColumns = TextColumns(ControlLabel(control.text, nullptr));
    ControlCells cells{DialogColumns(control.x), DialogRows(control.y), textColumns};
    if (control.kind == DialogControlKind::kAutoRadioButton) {
        cells.width = 4 + textColumns;
    } else if (control.kind == DialogControlKind::kPushButton) {
        int width = DialogColumns(control.cx);
        if (width < textColumns + 2) width = textColumns + 2;
        // Equal room left and right of the text.
        if ((width - 2 - textColumns) % 2 != 0) ++width;
        cells.width = width;
    }
    return cells;
}

int ControlAtCell(const DialogTemplate& dialogTemplate, int column, int row) {
    for (int i = 0; i < dialogTemplate.controlCount; ++i) {
        ControlCells cells = ControlCellsOf(dialogTemplate.controls[i]);
        if (row == cells.row && column >= cells.column && column < cells.column + cells.width) return i;
    }
    return -1;
}

}  // namespace quarvel
