# SPDX-License-Identifier: BSD-2-Clause
# The three streams of the in-process comparison, made once (sox + twolame)
# and cached beside the whole-process stream: 10 minutes each of plucked
# chords with pink noise, a sweep on the right channel, as 48 kHz stereo
# 384 kbit/s, 44.1 kHz joint stereo 128 kbit/s and 22.05 kHz (MPEG-2 lower
# sampling frequency) joint stereo 64 kbit/s. Sourced with $bench_name; sets
# $compare_streams (the three paths, in that order).
# shellcheck shell=bash
compare_cache=${XDG_CACHE_HOME:-$HOME/.cache}/quarvel-bench
compare_streams=()

# compare_stream RATE MODE KBITS: makes (once) and names one stream.
compare_stream() {
    local rate=$1 mode=$2 kbits=$3 work chord
    local out=$compare_cache/compare_${rate}_${mode}_${kbits}_10min.mp2
    compare_streams+=("$out")
    [ -s "$out" ] && return 0
    for tool in sox twolame; do
        command -v "$tool" >/dev/null || { echo "$bench_name: $tool is not installed (apt-get install $tool)" >&2; exit 1; }
    done
    mkdir -p "$compare_cache"
    work=$(mktemp -d)
    echo "making the 10-minute $rate Hz $mode $kbits kbit/s comparison stream (once) in $compare_cache" >&2
    # Four chords of 1.5 s, each a fresh pluck of four strings, 100 times over.
    local chords=("C3 E3 G3 C4" "A2 E3 A3 C4" "F2 C3 F3 A3" "G2 D3 G3 B3")
    local parts=()
    for chord in "${chords[@]}"; do
        read -r a b c d <<<"$chord"
        sox -R -n -r "$rate" -b 16 "$work/chord${#parts[@]}.wav" synth 1.5 pluck "$a" pluck "$b" \
            pluck "$c" pluck "$d" channels 4 remix - gain -9
        parts+=("$work/chord${#parts[@]}.wav")
    done
    sox -R "${parts[@]}" "$work/bar.wav"
    sox -R "$work/bar.wav" "$work/chords.wav" repeat 99
    sox -R -n -r "$rate" -c 1 -b 16 "$work/sweep.wav" synth 600 sine 40-$((rate / 2 - 500)) gain -18
    sox -R -n -r "$rate" -c 1 -b 16 "$work/noise_l.wav" synth 600 pinknoise gain -24
    sox -R -n -r "$rate" -c 1 -b 16 "$work/noise_r.wav" synth 600 pinknoise gain -24
    sox -R -m "$work/chords.wav" "$work/noise_l.wav" "$work/l.wav"
    sox -R -m "$work/chords.wav" "$work/sweep.wav" "$work/noise_r.wav" "$work/r.wav"
    sox -R -M "$work/l.wav" "$work/r.wav" "$work/in.wav"
    twolame --quiet -m "$mode" -b "$kbits" "$work/in.wav" "$out.part"
    mv "$out.part" "$out"
    rm -rf "$work"
}
compare_stream 48000 s 384
compare_stream 44100 j 128
compare_stream 22050 j 64
