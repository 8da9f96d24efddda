#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The "Decode Options" dialog in a real terminal: tmux runs `quarvel config`,
# the screen is read back, keys and clicks are sent, and the settings file is
# checked after OK, Esc, Ctrl+C and the accelerators; without curses to load
# there is no dialog, as without a terminal.
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
source "$QUARVEL_ROOT/scripts/lib/tmux.sh"

require_tools tmux
quarvel=$QUARVEL_BUILD/quarvel
if [ ! -x "$quarvel" ]; then
    echo "no program at $quarvel (build first)" >&2
    exit 1
fi

# A build that loads the narrow-character curses can only draw ASCII marks.
mark="•"
if ! grep -q '^QUARVEL_CURSES_LIBRARY:.*ncursesw' "$QUARVEL_BUILD/CMakeCache.txt"; then
    echo "note: $quarvel does not load the wide-character curses; expecting (*) marks"
    mark="*"
fi

work=$(mktemp -d)
cleanup() {
    tmux_stop
    rm -rf "$work"
}
trap cleanup EXIT
tmux_start
pane=dlg
ini=$work/QUARVEL.INI
fail_files=("$ini")

# Opens the dialog on $ini in an 80x24 terminal. When it ends, the pane shows
# the exit status and the terminal's line modes. The shell traps SIGINT so
# that it outlives a Ctrl+C (the program still gets the default action).
open_dialog() {
    local lang=${1:-C.UTF-8}
    tm kill-session -t dlg 2>/dev/null || true
    tm new-session -d -s dlg -x 80 -y 24 \
        "trap true INT; env LANG=$lang LC_ALL= QUARVEL_INI='$ini' '$quarvel' config; echo EXIT:\$?;
         echo MODES: \$(stty -a | tr ' ;' '\n\n' | grep -xE -- '-?(icanon|echo|isig)'); sleep 600"
    wait_for "Decode Options"
}

# Ends with the expected exit status and the terminal back in its usual modes.
expect_exit() {
    wait_for "EXIT:$1"
    wait_for "MODES:"
    screen | grep -qF "MODES: isig icanon echo" || fail "terminal modes not restored"
}

expect_file() {
    [ "$(cat "$ini")" = "$(printf '%s\n' "$@")" ] || fail "settings file is not: $*"
}

# A mouse click (button 1 pressed and released) at a 0-based screen cell, in
# the terminal's X10 mouse encoding.
click() {
    local cx cy
    cx=$(printf "\\$(printf '%03o' $((33 + $1)))")
    cy=$(printf "\\$(printf '%03o' $((33 + $2)))")
    keys -l $'\e[M '"$cx$cy"
    keys -l $'\e[M#'"$cx$cy"
}

echo "dialog on a new settings file: defaults shown and stored, every group changed, OK"
open_dialog
for text in "Sample Rate:" "Precision:" "Output:" "($mark) Quarter" "($mark) Quick" "($mark) Stereo" "( ) Full" \
    "( ) Right" "[  OK  ]" "[Cancel]"; do
    screen | grep -qF -- "$text" || fail "the dialog lacks '$text'"
done
screen | sed -n "7,20p"
echo
expect_file "[Decode]" "nr=2" "nt=3" "nc=0"
keys Up
wait_for "($mark) Half"
keys Tab Up
wait_for "($mark) Mixed"
keys Tab Down
wait_for "($mark) Mono"
keys Enter
expect_exit 0
expect_file "[Decode]" "nr=1" "nt=2" "nc=1"

echo "Esc after changes: nothing stored"
open_dialog
wait_for "($mark) Half"
keys Down Tab Down Tab Down
wait_for "($mark) Left"
keys Escape
expect_exit 0
expect_file "[Decode]" "nr=1" "nt=2" "nc=1"

echo "Ctrl+C: the dialog closes, the terminal is restored, the signal ends the program"
open_dialog
keys Up
wait_for "($mark) Full"
keys C-c
expect_exit 130
expect_file "[Decode]" "nr=1" "nt=2" "nc=1"

echo "mouse clicks and the OK accelerator"
open_dialog
# The frame's top-left cell is (10, 6); the client area starts one cell in.
click 15 10 # "Full": client column 4, row 3
wait_for "($mark) Full"
click 42 16 # "Right": client column 31, row 9
wait_for "($mark) Right"
keys o
expect_exit 0
expect_file "[Decode]" "nr=0" "nt=2" "nc=3"

echo "Alt+C is Cancel; a click on OK is OK"
open_dialog
keys Tab Down # from "Mixed"
wait_for "($mark) Quick"
keys M-c
expect_exit 0
expect_file "[Decode]" "nr=0" "nt=2" "nc=3"
open_dialog
keys Tab Down
wait_for "($mark) Quick"
click 56 9 # OK: client columns 43-50, row 2
expect_exit 0
expect_file "[Decode]" "nr=0" "nt=3" "nc=3"

echo "the frame's [x] closes without storing; a small terminal still works"
open_dialog
keys Up # from "Full", wrapping round
wait_for "($mark) Quarter"
tm resize-window -t dlg -x 40 -y 10
wait_for "enlarge the terminal"
tm resize-window -t dlg -x 80 -y 24
wait_for "[Cancel]"
click 61 6 # [x] on the frame's top line, columns 60-62
expect_exit 0
expect_file "[Decode]" "nr=0" "nt=3" "nc=3"

echo "a terminal without UTF-8: ASCII marks"
open_dialog C
wait_for "(*) Full"
screen | grep -qF "(*) Quick" || fail "no ASCII mark"
keys Escape
expect_exit 0

echo "curses that cannot be loaded: no dialog, as without a terminal"
# A stand-in for a system without the curses library: dlopen refuses it.
cat > "$work/no_curses.c" << 'EOF'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <string.h>
void* dlopen(const char* name, int flags) {
    void* (*next)(const char*, int) = (void* (*)(const char*, int))dlsym(RTLD_NEXT, "dlopen");
    return name != NULL && strstr(name, "curses") != NULL ? NULL : next(name, flags);
}
EOF
cc -shared -fPIC -o "$work/no_curses.so" "$work/no_curses.c" -ldl
tm kill-session -t dlg 2>/dev/null || true
tm new-session -d -s dlg -x 80 -y 24 \
    "env LD_PRELOAD='$work/no_curses.so' QUARVEL_INI='$ini' '$quarvel' config; echo EXIT:\$?;
     echo MODES: \$(stty -a | tr ' ;' '\n\n' | grep -xE -- '-?(icanon|echo|isig)'); sleep 600"
wait_for "the dialog needs a terminal"
expect_exit 1
expect_file "[Decode]" "nr=0" "nt=3" "nc=3"

echo "terminal dialog: all passed"
