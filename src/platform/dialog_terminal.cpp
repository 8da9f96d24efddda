// SPDX-License-Identifier: BSD-2-Clause
// Whether the standard streams are a terminal a dialog can be shown on. Kept
// apart because the terminal description header defines a macro for every
// capability name.
#include <unistd.h>

#include "platform/dialog_box.h"

// Last: curses defines macros.
#include "platform/curses_library.h"
// After it: a macro for every capability name.
#include <term.h>

namespace quarvel {

bool DialogTerminalAvailable() {
    if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) return false;
    // Without curses there is no dialog, as without a terminal.
    const CursesLibrary* c = LoadCursesLibrary();
    if (c == nullptr) return false;
    // The terminal type must be known and able to place the cursor.
    int error = 0;
    TERMINAL* saved = *c->current_terminal;
    if (c->setupterm(nullptr, STDOUT_FILENO, &error) != OK) return false;
    const char* placeCursor = c->tigetstr("cup");
    bool usable = placeCursor != nullptr && placeCursor != reinterpret_cast<const char*>(-1);
    c->del_curterm(c->set_curterm(saved));
    return usable;
}

}  // namespace quarvel
