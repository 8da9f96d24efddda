// SPDX-License-Identifier: BSD-2-Clause
#include "platform/curses_library.h"

#include <dlfcn.h>

#include "platform/loaded_symbol.h"

#ifndef QUARVEL_CURSES_LIBRARY
// Opens the curses library at run time and binds the functions and variables the dialog uses into
// one static table, handed out only when every required name was found. A build can define this
// macro beforehand to load a library of another name.
#define QUARVEL_CURSES_LIBRARY "libncursesw.so.6"
#endif

namespace quarvel {

// The first call decides for the whole process: success and failure are both kept in the static
// pointer.
const CursesLibrary* LoadCursesLibrary() {
    static CursesLibrary library;
    static const CursesLibrary* loaded = []() -> const CursesLibrary* {
        // The terminal database library comes along as a dependency, and
        // dlsym on this handle finds its names too.
        void* handle = dlopen(QUARVEL_CURSES_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return nullptr;
        CursesLibrary& l = library;
        // For cur_term, stdscr, COLS, LINES and acs_map the symbol is a variable, so the table
        // holds its address. Callers read through it each time and see the current value, such as
        // the screen that newterm sets up.
        bool all = BindSymbol(handle, "setupterm", l.setupterm) && BindSymbol(handle, "tigetstr", l.tigetstr) &&
                   BindSymbol(handle, "set_curterm", l.set_curterm) &&
                   BindSymbol(handle, "del_curterm", l.del_curterm) &&
                   BindSymbol(handle, "cur_term", l.current_terminal) && BindSymbol(handle, "newterm", l.newterm) &&
                   BindSymbol(handle, "set_term", l.set_term) && BindSymbol(handle, "delscreen", l.delscreen) &&
                   BindSymbol(handle, "endwin", l.endwin) && BindSymbol(handle, "cbreak", l.cbreak) &&
                   BindSymbol(handle, "noecho", l.noecho) && BindSymbol(handle, "keypad", l.keypad) &&
                   BindSymbol(handle, "set_escdelay", l.set_escdelay) && BindSymbol(handle, "mousemask", l.mousemask) &&
                   BindSymbol(handle, "mouseinterval", l.mouseinterval) && BindSymbol(handle, "getmouse", l.getmouse) &&
                   BindSymbol(handle, "wtimeout", l.wtimeout) && BindSymbol(handle, "wgetch", l.wgetch) &&
                   BindSymbol(handle, "wmove", l.wmove) && BindSymbol(handle, "werase", l.werase) &&
                   BindSymbol(handle, "wrefresh", l.wrefresh) && BindSymbol(handle, "waddch", l.waddch) &&
                   BindSymbol(handle, "waddnstr", l.waddnstr) && BindSymbol(handle, "wattrset", l.set_attributes) &&
                   BindSymbol(handle, "stdscr", l.standard_screen) && BindSymbol(handle, "COLS", l.cols) &&
                   BindSymbol(handle, "LINES", l.rows) && BindSymbol(handle, "acs_map", l.line_drawing);
        // The addresses bound so far may dangle after dlclose, so the table must not be returned
        // here.
        if (!all) {
            dlclose(handle);
            return nullptr;
        }
        // Optional, unlike the names above: without it the load still succeeds, and CanDrawUtf8
        // makes the dialog draw "(*)" for a checked radio button.
        l.wide = dlsym(handle, "wadd_wch") != nullptr;
        return &library;
    }();
    return loaded;
}

}  // namespace quarvel
