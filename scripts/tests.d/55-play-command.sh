#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# `quarvel play` as a user meets it, on the simulated audio device: its
# errors and exit statuses, playing to the end without a terminal, and the
# status line and keys in a real terminal (tmux), which is put back after
# q and after Ctrl+C.
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
source "$QUARVEL_ROOT/scripts/lib/tmux.sh"

root=$QUARVEL_ROOT
quarvel=$QUARVEL_BUILD/quarvel
if [ ! -x "$quarvel" ]; then
    echo "no program at $quarvel (build first)" >&2
    exit 1
fi
work=$(mktemp -d)
cleanup() {
    command -v tmux >/dev/null && tmux_stop
    rm -rf "$work"
}
trap cleanup EXIT
export QUARVEL_INI=$work/QUARVEL.INI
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

# A playlist survives every input it cannot play: each is named and
# skipped, the rest still plays, and the status is 1 at the end.
mkdir "$work/folder"
mkfifo "$work/junk.fifo"
head -c 5000 /dev/urandom >"$work/junk.fifo" &
writer=$!
started=$(date +%s%N)
status=0
QUARVEL_AUDIO=simulated "$quarvel" play "$work/folder" "$work/none.mp2" "$work/noise.mp2" "$work/junk.fifo" "$short" \
    </dev/null >"$work/out" 2>"$work/err" || status=$?
played_ms=$((($(date +%s%N) - started) / 1000000))
kill "$writer" 2>/dev/null || true  # still waiting for a reader when the player never got to the FIFO
wait "$writer" 2>/dev/null || true
[ "$status" -eq 1 ] || fail "a playlist with inputs it cannot play exited $status, not 1: $(cat "$work/err")"
for said in "$work/folder: is a directory" "Unable to open file $work/none.mp2!" "$work/noise.mp2: no MPEG audio" \
    "$work/junk.fifo: no MPEG audio"; do
    grep -qF -- "$said" "$work/err" || fail "the playlist did not say '$said' but: $(cat "$work/err")"
done
[ "$played_ms" -ge 1900 ] || fail "the stream after the failed inputs was not played (${played_ms} ms)"
# A stream whose first frame comes late, past the distance the exact
# length is looked for in: it plays to its end, or it is named and the
# status says so; never a silent success at once.
{ head -c 40000 /dev/zero; cat "$short"; } >"$work/late.mp2"
started=$(date +%s%N)
status=0
QUARVEL_AUDIO=simulated "$quarvel" play "$work/late.mp2" </dev/null >"$work/out" 2>"$work/err" || status=$?
played_ms=$((($(date +%s%N) - started) / 1000000))
if [ "$status" -eq 0 ]; then
    [ "$played_ms" -ge 1900 ] || fail "late.mp2 exited 0 after ${played_ms} ms, not having played: $(cat "$work/err")"
else
    [ "$status" -eq 1 ] && grep -qF "$work/late.mp2: " "$work/err" ||
        fail "late.mp2 exited $status without naming the reason: $(cat "$work/err")"
fi

# Without a terminal it plays every file to the end, says nothing and succeeds.
QUARVEL_AUDIO=simulated "$quarvel" play --start 1 --volume 3 --rate full "$short" "$short" </dev/null >"$work/out" 2>&1 ||
    fail "playing to the end failed: $(cat "$work/out")"
[ ! -s "$work/out" ] || fail "without a terminal it printed: $(cat "$work/out")"

# Streams read once: standard input, a named pipe, a character device. Each
# plays live, as it arrives; one that holds no stream is refused as soon as
# the decoder's look for a first frame is over (timeout: /dev/zero never ends).
quiet_play() {  # quiet_play WHAT command...: plays silently to the end
    local what=$1
    shift
    "$@" >"$work/out" 2>&1 || fail "$what failed: $(cat "$work/out")"
    [ ! -s "$work/out" ] || fail "$what printed: $(cat "$work/out")"
}
quiet_play "play - from a pipe" sh -c "cat '$short' | QUARVEL_AUDIO=simulated '$quarvel' play -"
expect 1 "-: --start needs a file" sh -c "cat '$short' | '$quarvel' play --audio simulated --start 1 -"
mkfifo "$work/fifo"
cat "$short" >"$work/fifo" &
quiet_play "play of a named pipe" env QUARVEL_AUDIO=simulated "$quarvel" play "$work/fifo"
wait
# One frame is a stream that decode converts; it plays by name and from a pipe.
head -c 288 "$short" >"$work/one.mp2"
quiet_play "play of one frame" env QUARVEL_AUDIO=simulated "$quarvel" play "$work/one.mp2"
quiet_play "play - of one frame" sh -c "QUARVEL_AUDIO=simulated '$quarvel' play - <'$work/one.mp2'"
# An ID3v2 tag with a picture (75 KB) is more than the decoder holds of a
# live input: it is passed over as it arrives.
quiet_play "play - after a large ID3v2 tag" sh -c "cat '$root/tests/data/realworld/id3v2_picture.mp2' |
    QUARVEL_AUDIO=simulated '$quarvel' play -"
look="no MPEG audio frame found in the first 32678 bytes"
expect 1 "$look" timeout 10 "$quarvel" play --audio simulated /dev/zero
expect 1 "$look" timeout 10 "$quarvel" play --audio simulated - </dev/zero
expect 1 "-: the input is empty" "$quarvel" play --audio simulated - </dev/null
expect 1 "MPEG Layer III audio is not decoded" sh -c "cat '$root/tests/data/realworld/layer3.mp3' |
    '$quarvel' play --audio simulated -"
expect 2 "standard input (-) can be played only once" "$quarvel" play --audio simulated - - </dev/null
# An endless stream starts and plays in bounded memory: its resident size
# after 4 s is that after 1 s, within 2 MB (the producer is as fast as cat:
# a player that held what it was given would have grown by hundreds of MB).
# (The shell's output is closed in the subshell so that $(...) does not wait for it.)
player=$( (
    exec >/dev/null 2>&1
    while :; do cat "$sample" || exit; done | QUARVEL_AUDIO=simulated "$quarvel" play - &
    echo $! >"$work/player.pid"
) ; cat "$work/player.pid")
rss() { awk '/^VmRSS/ { print $2 }' "/proc/$player/status"; }
sleep 1
early=$(rss)
sleep 3
late=$(rss)
kill "$player"
[ -n "$early" ] && [ -n "$late" ] || fail "the player of an endless stream did not keep running"
echo "endless stream: resident ${early} kB after 1 s, ${late} kB after 4 s"
[ "$late" -le $((early + 2048)) ] || fail "the player of an endless stream grew from ${early} kB to ${late} kB"

command -v tmux >/dev/null || skip "tmux is not installed, so the terminal part is not run"
for _ in 1 2 3 4 5; do cat "$sample"; done >"$work/long.mp2"  # 30 s
tmux_start
pane=play
# open_player FILE [OPTIONS...]: plays in a 100x10 terminal; when it ends,
# the pane shows the exit status and whether the terminal's line mode is
# back. All it writes is also kept in $work/terminal.out, so that every
# status line it showed can be read back, however briefly it was there.
# With piped=1 the file is played as standard input from a pipe.
piped=""
open_player() {
    local file=$1 play
    shift
    play="QUARVEL_AUDIO=simulated '$quarvel' play $* '$file'"
    [ -z "$piped" ] || play="cat '$file' | QUARVEL_AUDIO=simulated '$quarvel' play $* -"
    rm -f "$work/go" "$work/terminal.out"
    tm new-session -d -s play -x 100 -y 10 \
        "while [ ! -e '$work/go' ]; do sleep 0.02; done; trap '' INT;
         $play; echo EXIT=\$?; stty -a | grep -o -- '-\\?icanon'; sleep 60"
    tm pipe-pane -t play "cat >'$work/terminal.out'"
    touch "$work/go"
    wait_for "vol "
}

# From the start time the position advances on the status line to the end,
# where the player stops by itself and clears the line.
open_player "$short" --start 1 --volume 3
wait_for "EXIT=0"
screen | grep -q "vol " && fail "the status line was left on the screen"
screen | grep -qx "icanon" || fail "the terminal was not put back at the end"
mapfile -t shown < <(tr '\r' '\n' <"$work/terminal.out" | grep -oE '^[0-9]+:[0-9]{2} \[[#-]{24}\] 0:02  .*vol 3')
[ "${#shown[@]}" -ge 3 ] || fail "the status line was shown ${#shown[@]} times: $(cat -v "$work/terminal.out")"
[[ ${shown[0]} =~ ^0:01\ \[#{11,12}-+\]\ 0:02\ \ playing\ \ 16000\ Hz\ mono\ \ Full/Reference/Mono ]] ||
    fail "it did not start at 0:01 of 0:02: ${shown[0]}"
previous=0
for line in "${shown[@]}"; do
    bar=${line%%-*}
    bar=${bar//[^#]/}
    [ "${#bar}" -ge "$previous" ] || fail "the position went back: $(printf '%s\n' "${shown[@]}")"
    previous=${#bar}
done
[ "$previous" -ge 20 ] || fail "the last position shown was not near the end: ${shown[-1]}"
tr '\r' '\n' <"$work/terminal.out" | grep -q $'^\e\\[K.*EXIT=0' || fail "the status line was not cleared at the end"
tm kill-session -t play

# Bytes after the last frame are not played, by name or from a pipe: the
# status line gives the stream's own length, and playing stops there. (The
# million zeros would be 4:12 more at the stream's bit rate; the sparse
# file's 5 GiB are past what the library's 32-bit lengths reach.)
head -c 1000000 /dev/zero | cat "$short" - >"$work/junk.mp2"
cp "$short" "$work/sparse.mp2"
truncate -s 5G "$work/sparse.mp2"
for how in junk.mp2 sparse.mp2; do
    piped=${how#* }
    [ "$piped" != "$how" ] || piped=""
    open_player "$work/${how%% *}"
    wait_for "EXIT=0"
    mapfile -t shown < <(tr '\r' '\n' <"$work/terminal.out" | grep -oE '^[0-9]+:[0-9]{2} \[[#-]{24}\] [0-9]+:[0-9]{2}  ')
    [ "${#shown[@]}" -ge 3 ] || fail "the status line was shown ${#shown[@]} times: $(cat -v "$work/terminal.out")"
    for line in "${shown[@]}"; do
        [[ $line =~ ^0:0[0-2]\ .*\]\ 0:02\ \ $ ]] || fail "$how played past the stream's 0:02: $line"
    done
    bar=${shown[-1]%%-*}
    bar=${bar//[^#]/}
    [ "${#bar}" -ge 20 ] || fail "$how stopped before the end: ${shown[-1]}"
    tm kill-session -t play
done

# From a pipe the keys come from the terminal; the stream plays live, with
# no length and no seeking (the arrow is not taken), and a stream with
# junk after it ends with its input.
piped=1
open_player "$work/long.mp2"
wait_for -E "^0:0[0-9] live  playing  44100 Hz stereo  Full/Reference/Stereo  vol -$"
tm send-keys -t play Right
sleep 0.5
screen | grep -qE "^0:0[0-9] live  playing" || fail "an arrow moved a live input: $(screen)"
tm send-keys -t play h
wait_for "22050 Hz stereo  Half/Reference/Stereo"
tm send-keys -t play q
wait_for "EXIT=0"
screen | grep -qx "icanon" || fail "the terminal was not put back after q (piped)"
tm kill-session -t play
open_player "$work/junk.mp2"
wait_for "EXIT=0"
last=$(tr '\r' '\n' <"$work/terminal.out" | grep -oE '^[0-9]+:[0-9]{2} live  ' | tail -1)
[[ $last =~ ^0:0[0-2]\  ]] || fail "the piped junk.mp2 played past its stream's 0:02: $last"
tm kill-session -t play

# A slow pipe: 4000 bytes (a second of the stream), a pause of 3 s, the
# rest. Playback starts from the first bytes, waits through the pause with
# the position standing, and plays the rest once it comes. The time from
# the first bytes written to the first status line that plays is printed.
rm -f "$work/first"
play="{ date +%s%N >'$work/first'; head -c 4000 '$short'; sleep 3; tail -c +4001 '$short'; } |
    QUARVEL_AUDIO=simulated '$quarvel' play -"
rm -f "$work/go" "$work/terminal.out"
tm new-session -d -s play -x 100 -y 10 \
    "while [ ! -e '$work/go' ]; do sleep 0.02; done; $play; echo EXIT=\$?; sleep 60"
tm pipe-pane -t play "cat >'$work/terminal.out'"
touch "$work/go"
started=""
for _ in $(seq 300); do
    if tr '\r' '\n' <"$work/terminal.out" | grep -qE '^0:00 live  playing'; then
        started=$(date +%s%N)
        break
    fi
    sleep 0.01
done
[ -n "$started" ] && [ -s "$work/first" ] || fail "a slow pipe did not start playing: $(cat -v "$work/terminal.out")"
echo "slow pipe: playing $(((started - $(cat "$work/first")) / 1000000)) ms after its first bytes were written"
wait_for -E "^0:0[01] live  waiting for input"
held=$(screen | grep -oE "^[0-9]+:[0-9]{2} ")
sleep 0.5
[ "$(screen | grep -oE "^[0-9]+:[0-9]{2} ")" = "$held" ] || fail "the position moved while waiting for input"
screen | grep -q "EXIT=" && fail "a slow pipe ended in its pause: $(screen)"
wait_for -E "^0:0[12] live  playing"
wait_for "EXIT=0"
tm kill-session -t play
piped=""

open_player "$work/long.mp2"
wait_for -E "^0:0[0-9] \[#*-*\] 0:30  playing  44100 Hz stereo  Full/Reference/Stereo  vol -$"
tm send-keys -t play -
wait_for -E "vol 14$"
tm send-keys -t play h
wait_for "22050 Hz stereo  Half/Reference/Stereo"
tm send-keys -t play m
wait_for "22050 Hz mono  Half/Reference/Mono"
# Paused, the position stands; resumed, it goes on.
tm send-keys -t play Space
wait_for "paused "
held=$(screen | grep -oE "^[0-9]+:[0-9]{2} ")
sleep 1.2
[ "$(screen | grep -oE "^[0-9]+:[0-9]{2} ")" = "$held" ] || fail "the position moved while paused"
tm send-keys -t play p
wait_for "playing "
tm send-keys -t play Right
wait_for -E "^0:1[0-9] "
tm send-keys -t play Left
wait_for -E "^0:0[0-9] "
tm send-keys -t play q
wait_for "EXIT=0"
screen | grep -qx "icanon" || fail "the terminal was not put back after q"
tm kill-session -t play

# Several files one after another, n going on to the next; --settings
# plays at the settings file's values.
open_player "$work/long.mp2" --settings "$short"
wait_for -E "0:02  playing 1/2  4000 Hz mono  Quarter/Quick/Mono"
tm send-keys -t play n
wait_for -E "^0:0[0-9] \[#*-*\] 0:30  playing 2/2  11025 Hz stereo"
tm send-keys -t play q
wait_for "EXIT=0"
tm kill-session -t play
# --precision reference with the settings file's rate and output; a key keeps it.
open_player "$work/long.mp2" --settings --precision reference
wait_for -E "0:30  playing  11025 Hz stereo  Quarter/Reference/Stereo"
tm send-keys -t play f
wait_for -E "0:30  playing  44100 Hz stereo  Full/Reference/Stereo"
tm send-keys -t play q
wait_for "EXIT=0"
tm kill-session -t play

open_player "$work/long.mp2"
tm send-keys -t play C-c
wait_for "EXIT=130"
screen | grep -qx "icanon" || fail "the terminal was not put back after Ctrl+C"
echo "quarvel play: all checks passed"
