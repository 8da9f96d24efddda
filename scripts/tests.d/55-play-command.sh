#!/usr/bin/env bash
# `quarvel play` as a user meets it, on the simulated audio device: its
# errors and exit statuses, playing to the end without a terminal, and the
# status line and keys in a real terminal (tmux), which is put back after
# q and after Ctrl+C.
set -euo pipefail

root=${QUARVEL_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
quarvel=${QUARVEL_BUILD:-$root/build/release}/quarvel
if [ ! -x "$quarvel" ]; then
    echo "no program at $quarvel (build first)" >&2
    exit 1
fi
work=$(mktemp -d)
tm() { tmux -f /dev/null -S "$work/tmux.sock" "$@"; }
cleanup() {
    command -v tmux >/dev/null && tm kill-server 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
export QUARVEL_INI=$work/QUARVEL.INI
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
sample=$root/samples/chord.mp2
short=$root/tests/data/mpeg2_16k_mono_32.mp2  # 28 frames of 72 ms: 2.016 s

# expect STATUS TEXT command...: the exit status and a text on standard error.
expect() {
    local want=$1 text=$2 status=0
    shift 2
    "$@" >"$work/out" 2>"$work/err" || status=$?
    [ "$status" -eq "$want" ] || fail "$* exited $status, not $want: $(cat "$work/err")"
    grep -qF -- "$text" "$work/err" || fail "$* did not say '$text' but: $(cat "$work/err")"
}

"$quarvel" play --help | grep -qF "s/m/l/r Stereo/Mono/Left/Right output" || fail "--help does not teach the keys"
expect 1 "cannot open the audio device" env QUARVEL_AUDIO=none "$quarvel" play "$sample"
expect 1 "Unable to open file $work/none.mp2!" "$quarvel" play --audio simulated "$work/none.mp2"
expect 1 "the start is past the end" "$quarvel" play --audio simulated --start 7 "$sample"
expect 2 "not a time like" "$quarvel" play --start 1:75 "$sample"
expect 2 "--volume" "$quarvel" play --volume 16 "$sample"
head -c 3000 /dev/urandom >"$work/noise.mp2"
printf '\xff\xfd\x80\x00' | cat - "$work/noise.mp2" >"$work/cut.mp2"
expect 1 "no MPEG audio frame found" "$quarvel" play --audio simulated "$work/cut.mp2"

# Without a terminal it plays from the start time to the end, then stops.
start=$(date +%s%N)
QUARVEL_AUDIO=simulated "$quarvel" play --start 1 --volume 3 --rate full "$short" </dev/null >"$work/out" 2>&1 ||
    fail "playing to the end failed: $(cat "$work/out")"
elapsed=$((($(date +%s%N) - start) / 1000000))
[ "$elapsed" -ge 900 ] && [ "$elapsed" -le 3000 ] || fail "the last second of the stream played in $elapsed ms"
[ ! -s "$work/out" ] || fail "without a terminal it printed: $(cat "$work/out")"

if ! command -v tmux >/dev/null; then
    echo "tmux is not installed: the terminal part of the play test is skipped"
    exit 0
fi
for _ in 1 2 3 4 5; do cat "$sample"; done >"$work/long.mp2"  # 30 s
tm new-session -d -s keep -x 100 -y 10 "sleep 3600"
screen() { tm capture-pane -p -t play; }
wait_for() {
    for _ in $(seq 100); do
        screen | grep -qE -- "$1" && return 0
        sleep 0.05
    done
    echo "--- screen:" >&2
    screen >&2
    fail "the screen never showed '$1'"
}
open_player() {
    tm new-session -d -s play -x 100 -y 10 \
        "trap '' INT; QUARVEL_AUDIO=simulated '$quarvel' play '$work/long.mp2'; echo EXIT=\$?; stty -a | grep -o -- '-\\?icanon'; sleep 60"
    wait_for "vol -"
}

open_player
wait_for "^0:0[0-9] \[#*-*\] 0:30  11025 Hz stereo  Quarter/Quick/Stereo  vol -$"
tm send-keys -t play -
wait_for "vol 14$"
tm send-keys -t play h
wait_for "22050 Hz stereo  Half/Quick/Stereo"
tm send-keys -t play m
wait_for "22050 Hz mono  Half/Quick/Mono"
tm send-keys -t play Right
wait_for "^0:1[0-9] "
tm send-keys -t play Left
wait_for "^0:0[0-9] "
tm send-keys -t play q
wait_for "EXIT=0"
screen | grep -qx "icanon" || fail "the terminal was not put back after q"
tm kill-session -t play

open_player
tm send-keys -t play C-c
wait_for "EXIT=130"
screen | grep -qx "icanon" || fail "the terminal was not put back after Ctrl+C"
echo "quarvel play: all checks passed"
