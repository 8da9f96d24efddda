# SPDX-License-Identifier: BSD-2-Clause
# What the benchmarks share. Sourced with $root, $build, $bench_name and the
# tools needed in $bench_tools: checks the tools, builds the command when
# $build has none, sets $quarvel, and makes (once, cached) the 10-minute
# 48 kHz stereo 384 kbit/s stream (sox + twolame), setting $stream.
# shellcheck shell=bash
for tool in "${bench_tools[@]}"; do
    command -v "$tool" >/dev/null || { echo "$bench_name: $tool is not installed (apt-get install $tool)" >&2; exit 1; }
done
[ -x "$build/quarvel" ] || {
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build" -j "$(nproc)" --target quarvel_cli >/dev/null
}
quarvel=$build/quarvel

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
