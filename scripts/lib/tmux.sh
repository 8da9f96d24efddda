# SPDX-License-Identifier: BSD-2-Clause
# Terminal tests through tmux: a private server (its socket in $work) runs
# the program in a pane of the session $pane, whose screen is read back and
# typed into. The sourcing script sets $work, calls tmux_start, and calls
# tmux_stop from its clean-up. It may list files in fail_files to be shown
# when a check fails.
# shellcheck shell=bash

pane=""
fail_files=()

tm() { tmux -f /dev/null -S "$work/tmux.sock" "$@"; }

# A session of its own keeps the server up between the tested sessions.
tmux_start() { tm new-session -d -s keep -x 80 -y 24 "sleep 3600"; }
tmux_stop() { tm kill-server 2>/dev/null || true; }

screen() { tm capture-pane -p -t "$pane"; }
keys() { tm send-keys -t "$pane" "$@"; }

fail() {
    local file
    echo "FAIL: $*" >&2
    if [ -n "$pane" ]; then
        echo "--- screen:" >&2
        screen >&2 || true
    fi
    for file in "${fail_files[@]}"; do
        echo "--- $file:" >&2
        cat "$file" >&2 || true
    done
    exit 1
}

# wait_for TEXT, wait_for -E PATTERN: waits up to 10 s for the screen to
# show the text (or a line matching the extended regular expression).
wait_for() {
    local how=-F
    if [ "$1" = -E ]; then
        how=-E
        shift
    fi
    for _ in $(seq 200); do
        screen | grep -q "$how" -- "$1" && return 0
        sleep 0.05
    done
    fail "the screen never showed '$1'"
}
