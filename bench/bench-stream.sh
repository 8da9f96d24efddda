# SPDX-License-Identifier: BSD-2-Clause
# The benchmarks' 10-minute 48 kHz stereo 384 kbit/s stream (sox + twolame),
# made once and cached. Sourced: sets $stream.
# shellcheck shell=bash
cache=${XDG_CACHE_HOME:-$HOME/.cache}/quarvel-bench
stream=$cache/bench_48k_stereo_384_10min.mp2

if [ ! -s "$stream" ]; then
    mkdir -p "$cache"
    stream_work=$(mktemp -d)
    echo "making the 10-minute benchmark stream (once) in $cache" >&2
    sox -R -n -r 48000 -c 1 -b 16 "$stream_work/l.wav" synth 600 sine 262 sine 330 sine 392 remix - gain -8 \
        tremolo 0.5 40
    sox -R -n -r 48000 -c 1 -b 16 "$stream_work/r.wav" synth 600 sine 60-20000 gain -12
    sox -R -n -r 48000 -c 1 -b 16 "$stream_work/n.wav" synth 600 pinknoise gain -22
    sox -R -m "$stream_work/l.wav" "$stream_work/n.wav" "$stream_work/l2.wav"
    sox -R -m "$stream_work/r.wav" "$stream_work/n.wav" "$stream_work/r2.wav"
    sox -R -M "$stream_work/l2.wav" "$stream_work/r2.wav" "$stream_work/in.wav"
    twolame --quiet -m s -b 384 "$stream_work/in.wav" "$stream.part"
    mv "$stream.part" "$stream"
    rm -rf "$stream_work"
fi
