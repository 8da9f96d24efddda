// SPDX-License-Identifier: BSD-2-Clause
// The modal dialog box in the terminal. Curses is set up only here, on the
// standard streams, and torn down before DialogBox returns.
#include "platform/dialog_box.h"

#include <langinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dialog_input.h"
#include "platform/dialog_layout.h"
#include "platform/message_pump.h"

// Last: curses defines macros (OK, ERR, TRUE, move, erase...).
#include "platform/curses_library.h"

namespace quarvel {
namespace {

constexpr int kInputWaitMs = 100;  // how often the host's event loop gets a turn
constexpr int kEscapeDelayMs = 25;

// Signals that end the dialog; they are raised again once the terminal is
// restored. SIGWINCH and SIGTSTP belong to curses while the dialog runs.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCursesSignals[] = {SIGWINCH, SIGTSTP};

volatile std::sig_atomic_t pendingSignal = 0;

void RecordSignal(int signal) { pendingSignal = signal; }

struct SavedSignals {
    struct sigaction ending[std::size(kEndingSignals)];
    struct sigaction curses[std::size(kCursesSignals)];
};

// Our handlers go in before curses starts, so curses leaves these signals to us.
void CatchSignals(SavedSignals& saved) {
    pendingSignal = 0;
    struct sigaction action {};
    action.sa_handler = RecordSignal;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) sigaction(kEndingSignals[i], &action, &saved.ending[i]);
    for (size_t i = 0; i < std::size(kCursesSignals); ++i) sigaction(kCursesSignals[i], nullptr, &saved.curses[i]);
}

void RestoreSignals(const SavedSignals& saved) {
    for (size_t i = 0; i < std::size(kCursesSignals); ++i) sigaction(kCursesSignals[i], &saved.curses[i], nullptr);
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) sigaction(kEndingSignals[i], &saved.ending[i], nullptr);
}

// The terminal and where the dialog's frame stands on it.
struct Screen {
    const CursesLibrary* curses = nullptr;
    SCREEN* screen = nullptr;
    SCREEN* hostScreen = nullptr;  // a host's own curses screen, current again afterwards
    bool utf8 = false;
    int top = 0;  // frame's top-left cell
    int left = 0;
    int clientColumns = 0;
    int clientRows = 0;
};

// UTF-8 marks need both a UTF-8 locale and the wide-character curses.
bool CanDrawUtf8(const CursesLibrary& c) { return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0 && c.wide; }

// The line-drawing characters, by the letters the ACS_ names stand for.
chtype LineDrawing(const CursesLibrary& c, char letter) { return c.line_drawing[static_cast<unsigned char>(letter)]; }

int Columns(const Screen& s) { return *s.curses->cols; }
int Lines(const Screen& s) { return *s.curses->rows; }

// Writes text from (row, column) of the screen, cut at `limit` columns.
void Put(const Screen& s, int row, int column, const std::string& text, int limit, attr_t attributes = A_NORMAL) {
    const CursesLibrary& c = *s.curses;
    limit = std::min(limit, Columns(s) - column);
    if (row < 0 || row >= Lines(s) || column < 0 || limit <= 0) return;
    std::string cut;
    int columns = 0;
    for (unsigned char byte : text) {
        if ((byte & 0xC0) != 0x80 && ++columns > limit) break;
        cut += static_cast<char>(byte);
    }
    WINDOW* window = *c.standard_screen;
    c.set_attributes(window, static_cast<int>(attributes));
    if (c.wmove(window, row, column) != ERR) c.waddnstr(window, cut.c_str(), -1);
    c.set_attributes(window, static_cast<int>(A_NORMAL));
}

void DrawFrame(const Screen& s, const DialogTemplate& t) {
    const CursesLibrary& c = *s.curses;
    int width = s.clientColumns + 2;
    int height = s.clientRows + 2;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            int y = s.top + row, x = s.left + column;
            if (y >= Lines(s) || x >= Columns(s)) continue;
            bool top = row == 0, bottom = row == height - 1, side = column == 0 || column == width - 1;
            chtype cell = ' ';
            if (top || bottom)
                cell = column == 0           ? LineDrawing(c, top ? 'l' : 'm')  // upper, lower left corner
                       : column == width - 1 ? LineDrawing(c, top ? 'k' : 'j')  // upper, lower right corner
                                             : LineDrawing(c, 'q');             // horizontal line
            else if (side)
                cell = LineDrawing(c, 'x');  // vertical line
            if (c.wmove(*c.standard_screen, y, x) != ERR) c.waddch(*c.standard_screen, cell);
        }
    }
    std::string caption = std::string(" ") + (t.caption != nullptr ? t.caption : "") + " ";
    int captionColumns = TextColumns(caption);
    Put(s, s.top, s.left + std::max(1, (width - captionColumns) / 2), caption, width - 2, A_BOLD);
    if ((t.style & kDialogSystemMenu) != 0) Put(s, s.top, s.left + width - 4, "[x]", 3);
}

// Draws one control; returns the screen column where the cursor belongs
// when it has the focus.
int DrawControl(const Screen& s, const DialogWindow& dialog, int index) {
    const DialogControl& control = dialog.dialogTemplate->controls[index];
    ControlCells cells = ControlCellsOf(control);
    int row = s.top + 1 + cells.row;
    int column = s.left + 1 + cells.column;
    int room = s.clientColumns - cells.column;
    bool focused = dialog.focus == index;
    int accelerator;
    std::string label = ControlLabel(control.text, &accelerator);
    int labelColumn = column;
    switch (control.kind) {
        case DialogControlKind::kAutoRadioButton: {
            const char* mark = dialog.checked[static_cast<size_t>(index)] ? (s.utf8 ? "(\u2022)" : "(*)") : "( )";
            Put(s, row, column, mark, room);
            labelColumn = column + 4;
            Put(s, row, labelColumn, label, room - 4, focused ? A_REVERSE : A_NORMAL);
            return column + 1;
        }
        case DialogControlKind::kPushButton: {
            int pad = std::max(0, (cells.width - 2 - TextColumns(label)) / 2);
            attr_t look = focused ? A_REVERSE | A_BOLD : A_NORMAL;
            std::string face(1, '[');
            face.append(static_cast<size_t>(pad), ' ')
                .append(label)
                .append(static_cast<size_t>(pad), ' ')
                .push_back(']');
            Put(s, row, column, face, room, look);
            labelColumn = column + 1 + pad;
            break;
        }
        case DialogControlKind::kStaticText:
            Put(s, row, column, label, room);
            break;
    }
    if (accelerator >= 0 && accelerator < room)
        Put(s, row, labelColumn + TextColumns(label.substr(0, static_cast<size_t>(accelerator))),
            label.substr(static_cast<size_t>(accelerator), 1), 1,
            (focused ? A_REVERSE | A_BOLD : A_NORMAL) | A_UNDERLINE);
    return labelColumn;
}

void Draw(Screen& s, const DialogWindow& dialog) {
    const CursesLibrary& c = *s.curses;
    const DialogTemplate& t = *dialog.dialogTemplate;
    int width = s.clientColumns + 2, height = s.clientRows + 2;
    // The template's place, moved in as far as needed to fit the terminal.
    s.left = std::max(0, std::min(DialogColumns(t.x), Columns(s) - width));
    s.top = std::max(0, std::min(DialogRows(t.y), Lines(s) - height));
    c.werase(*c.standard_screen);
    DrawFrame(s, t);
    int cursorRow = -1, cursorColumn = -1;
    for (int i = 0; i < t.controlCount; ++i) {
        int column = DrawControl(s, dialog, i);
        if (i == dialog.focus) {
            cursorRow = s.top + 1 + ControlCellsOf(t.controls[i]).row;
            cursorColumn = column;
        }
    }
    if (Columns(s) < width || Lines(s) < height)
        Put(s, 0, 0, "(enlarge the terminal to see the whole dialog)", Columns(s), A_BOLD);
    if (cursorRow >= 0 && cursorRow < Lines(s) && cursorColumn < Columns(s))
        c.wmove(*c.standard_screen, cursorRow, cursorColumn);
    c.wrefresh(*c.standard_screen);
}

void HandleMouse(const Screen& s, DialogWindow& dialog) {
    MEVENT event;
    if (s.curses->getmouse(&event) != OK || (event.bstate & (BUTTON1_PRESSED | BUTTON1_CLICKED)) == 0) return;
    int width = s.clientColumns + 2;
    if (event.y == s.top && event.x >= s.left + width - 4 && event.x < s.left + width - 1 &&
        (dialog.dialogTemplate->style & kDialogSystemMenu) != 0) {
        DialogHandleKey(dialog, DialogKey::kClose);
        return;
    }
    DialogHandleClick(dialog, event.x - s.left - 1, event.y - s.top - 1);
}

void HandleInput(const Screen& s, DialogWindow& dialog, int key) {
    switch (key) {
        case '\t':
            return DialogHandleKey(dialog, DialogKey::kTab);
        case KEY_BTAB:
            return DialogHandleKey(dialog, DialogKey::kBackTab);
        case KEY_UP:
        case KEY_LEFT:
            return DialogHandleKey(dialog, DialogKey::kPrevious);
        case KEY_DOWN:
        case KEY_RIGHT:
            return DialogHandleKey(dialog, DialogKey::kNext);
        case ' ':
            return DialogHandleKey(dialog, DialogKey::kSpace);
        case '\r':
        case '\n':
        case KEY_ENTER:
            return DialogHandleKey(dialog, DialogKey::kEnter);
        case KEY_MOUSE:
            return HandleMouse(s, dialog);
        case KEY_F(52):  // Alt+F4 on xterm-like terminals
            return DialogHandleKey(dialog, DialogKey::kClose);
        case 27: {
            // Esc alone is Cancel; Esc followed at once by a letter is Alt+letter.
            const CursesLibrary& c = *s.curses;
            c.wtimeout(*c.standard_screen, 0);
            int next = c.wgetch(*c.standard_screen);
            c.wtimeout(*c.standard_screen, kInputWaitMs);
            if (next == ERR)
                DialogHandleKey(dialog, DialogKey::kEscape);
            else if (next > 0 && next < 128 && std::isalnum(next))
                DialogHandleLetter(dialog, static_cast<char>(next));
            return;
        }
        default:
            if (key > 0 && key < 128 && std::isalnum(key)) DialogHandleLetter(dialog, static_cast<char>(key));
            return;
    }
}

bool OpenScreen(Screen& s, const DialogTemplate& t) {
    const CursesLibrary& c = *s.curses;
    std::fflush(stdout);
    s.screen = c.newterm(nullptr, stdout, stdin);
    if (s.screen == nullptr) return false;
    s.hostScreen = c.set_term(s.screen);
    s.utf8 = CanDrawUtf8(c);
    s.clientColumns = DialogColumns(t.cx);
    s.clientRows = DialogRows(t.cy);
    c.cbreak();  // Ctrl+C stays a signal
    c.noecho();
    c.keypad(*c.standard_screen, TRUE);
    c.set_escdelay(kEscapeDelayMs);
    c.mousemask(BUTTON1_PRESSED | BUTTON1_CLICKED, nullptr);
    c.mouseinterval(0);
    c.wtimeout(*c.standard_screen, kInputWaitMs);
    return true;
}

void CloseScreen(Screen& s) {
    const CursesLibrary& c = *s.curses;
    c.mousemask(0, nullptr);
    c.endwin();
    c.delscreen(s.screen);
    s.screen = nullptr;
    if (s.hostScreen != nullptr) c.set_term(s.hostScreen);
}

}  // namespace

int DialogBox(const DialogTemplate* dialogTemplate, uint16_t, DialogProc proc, void* context) {
    if (dialogTemplate == nullptr || proc == nullptr) return -1;
    // Also false when curses cannot be loaded.
    if (!DialogTerminalAvailable()) return -1;

    // Curses takes the terminal's character set from the process's locale,
    // which is the environment's only while the dialog is open.
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    std::string hostLocale = current != nullptr ? current : "C";
    std::setlocale(LC_CTYPE, "");

    SavedSignals saved;
    CatchSignals(saved);
    Screen screen;
    screen.curses = LoadCursesLibrary();
    int result = -1;
    int endingSignal = 0;
    if (OpenScreen(screen, *dialogTemplate)) {
        DialogWindow dialog;
        DialogCreate(dialog, dialogTemplate, proc, context);
        while (!dialog.ended) {
            if (pendingSignal != 0) {
                endingSignal = pendingSignal;
                DialogHandleKey(dialog, DialogKey::kClose);
                if (!dialog.ended) EndDialog(&dialog, 0);
                break;
            }
            Draw(screen, dialog);
            int key = screen.curses->wgetch(*screen.curses->standard_screen);
            if (key == ERR)
                PumpMessages();
            else
                HandleInput(screen, dialog, key);
        }
        result = dialog.result;
        CloseScreen(screen);
    }
    RestoreSignals(saved);
    std::setlocale(LC_CTYPE, hostLocale.c_str());
    // Also a signal that came while the terminal was being set up.
    if (endingSignal == 0) endingSignal = pendingSignal;
    if (endingSignal != 0) std::raise(endingSignal);
    return result;
}

}  // namespace quarvel
