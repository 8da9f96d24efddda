// SPDX-License-Identifier: BSD-2-Clause
// The curses library, loaded when the dialog is first needed. Linking it
// outright would load it and the terminal database into every host of the
// library, also into one that never shows a dialog.
//
// The header's macros (getch, COLS, stdscr, ACS_*, attrset, mvaddstr...)
// name functions and variables directly, so the dialog calls the window
// functions and reads the variables through this table instead. Include
// this header last: curses defines macros (OK, ERR, TRUE, move, erase...).
#pragma once

#include <curses.h>

struct term;  // the terminal description of term.h, only ever handled by pointer

namespace quarvel {

struct CursesLibrary {
    // The terminal description (the terminal database library).
    int (*setupterm)(const char* name, int fd, int* error);
    char* (*tigetstr)(const char* capability);
    term* (*set_curterm)(term* terminal);
    int (*del_curterm)(term* terminal);
    term** current_terminal;  // cur_term

    // Screens and windows.
    decltype(&::newterm) newterm;
    decltype(&::set_term) set_term;
    decltype(&::delscreen) delscreen;
    decltype(&::endwin) endwin;
    decltype(&::cbreak) cbreak;
    decltype(&::noecho) noecho;
    decltype(&::keypad) keypad;
    decltype(&::set_escdelay) set_escdelay;
    decltype(&::mousemask) mousemask;
    decltype(&::mouseinterval) mouseinterval;
    decltype(&::getmouse) getmouse;
    decltype(&::wtimeout) wtimeout;
    decltype(&::wgetch) wgetch;
    decltype(&::wmove) wmove;
    decltype(&::werase) werase;
    decltype(&::wrefresh) wrefresh;
    decltype(&::waddch) waddch;
    decltype(&::waddnstr) waddnstr;
    decltype(&::wattrset) set_attributes;  // wattrset (the header's macro has the name)
    WINDOW** standard_screen;              // stdscr
    int* cols;                             // COLS
    int* rows;                             // LINES
    chtype* line_drawing;                  // acs_map: ACS_ULCORNER is line_drawing['l'], ...

    // The wide-character library, which shows UTF-8 text as characters
    // (the narrow one shows such bytes as escapes).
    bool wide;
};

// The loaded library, or null when it is not installed or lacks a function.
const CursesLibrary* LoadCursesLibrary();

}  // namespace quarvel
