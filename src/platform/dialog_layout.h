// SPDX-License-Identifier: BSD-2-Clause
// Where a dialog's controls stand on a character grid: 4 horizontal dialog
// units make a column, 8 vertical units a row.
#pragma once

#include <string>

#include "platform/dialog_template.h"

namespace quarvel {

// Rounded to the nearest cell, so that controls laid out a few units apart
// keep their rows and columns evenly spaced.
inline int DialogColumns(int units) { return (units + 2) / 4; }
inline int DialogRows(int units) { return (units + 4) / 8; }

// A control's cells in the dialog's client area: one row, `width` columns.
struct ControlCells {
    int column;
    int row;
    int width;
};

// The text without its '&'s ("&&" stays one '&'); *accelerator receives
// the byte index in the result of the accelerator letter, or -1.
std::string ControlLabel(const char* text, int* accelerator);

// Columns a UTF-8 text takes (one per character).
int TextColumns(const std::string& text);

// Radio buttons draw as "(*) text"; push buttons as "[ text ]" at least as
// wide as the template says, the text centred; static texts as the text.
ControlCells ControlCellsOf(const DialogControl& control);

// Index of the control drawn at (column, row) of the client area, or -1.
int ControlAtCell(const DialogTemplate& dialogTemplate, int column, int row);

}  // namespace quarvel
