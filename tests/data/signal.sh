# SPDX-License-Identifier: BSD-2-Clause
# shellcheck shell=bash
# Sourced by the scripts that make test streams; they set $work.
# signal RATE SECONDS OUT.wav: a stereo mix that keeps the encoder busy in
# every subband and differs between the channels (so joint stereo picks
# several bounds): left a chord with tremolo noise, right a sweep, the chord
# and the same noise.
signal() {
    local rate=$1 seconds=$2 out=$3 top=$(($1 / 2 - 500))
    sox -R -n -r "$rate" -c 1 -b 16 "$work/chord.wav" synth "$seconds" sine 262 sine 330 sine 392 remix - gain -6
    sox -R -n -r "$rate" -c 1 -b 16 "$work/sweep.wav" synth "$seconds" sine 100-"$top" gain -8
    sox -R -n -r "$rate" -c 1 -b 16 "$work/noise.wav" synth "$seconds" pinknoise gain -14 tremolo 3 80
    sox -R -m "$work/chord.wav" "$work/noise.wav" "$work/left.wav"
    sox -R -m "$work/sweep.wav" "$work/noise.wav" "$work/chord.wav" "$work/right.wav"
    sox -R -M "$work/left.wav" "$work/right.wav" "$out"
}
