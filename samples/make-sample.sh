#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Makes the bundled sample chord.mp2: six seconds of a synthesised chord
# progression over a slow sweep and a little noise, 44.1 kHz stereo, encoded
# by twolame at 192 kbit/s with padded frames. The stream is committed; rerun only to change it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

chord() {  # chord OUT.wav NOTE... : two seconds, faded in and out
    local out=$1
    shift
    local tones=()
    for f in "$@"; do tones+=(pluck "$f"); done
    sox -R -n -r 44100 -c 1 -b 16 "$out" synth 2 "${tones[@]}" remix - gain -4 fade q 0.02 2 0.3
}
chord "$work/c1.wav" 261.6 329.6 392.0 523.3
chord "$work/c2.wav" 220.0 261.6 329.6 440.0
chord "$work/c3.wav" 174.6 220.0 261.6 349.2
sox -R "$work/c1.wav" "$work/c2.wav" "$work/c3.wav" "$work/chords.wav"
sox -R -n -r 44100 -c 1 -b 16 "$work/sweep.wav" synth 6 sine 80-8000 gain -20
sox -R -n -r 44100 -c 1 -b 16 "$work/noise.wav" synth 6 brownnoise gain -30
# The sweep pans from left to right; the chords sit in the middle.
sox -R -m "$work/chords.wav" "$work/noise.wav" "$work/mid.wav"
sox -R "$work/sweep.wav" "$work/sweep_l.wav" fade t 0 6 6
sox -R "$work/sweep.wav" "$work/sweep_r.wav" fade t 6
sox -R -m "$work/mid.wav" "$work/sweep_l.wav" "$work/left.wav"
sox -R -m "$work/mid.wav" "$work/sweep_r.wav" "$work/right.wav"
sox -R -M "$work/left.wav" "$work/right.wav" "$work/sample.wav" norm -1
twolame --quiet -m j -b 192 -d "$work/sample.wav" "$here/chord.mp2"
ls -l "$here/chord.mp2"
