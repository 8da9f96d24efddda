#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Whole-process benchmark: `quarvel decode` of a 10-minute 48 kHz stereo
# 384 kbit/s stream at each setting against mpg123 at the matching rate and
# channels, and ffmpeg's mp2 decoder at full rate. Each command runs RUNS
# times (default 5); the table shows the median wall time, quarvel/peer, and
# the peak resident memory of the process (/usr/bin/time, when present).
#
#   bench/run-bench.sh [BUILD_DIR]      (default build/release; built if needed)
#   RF64=1 bench/run-bench.sh           also a 4.4 GB float output, which must be RF64
#
# BASELINE=PATH compares instead, for each quarvel row, this quarvel, another
# quarvel binary (an earlier build) and this one through
# --via-decodefiletofile, by the least wall time of RUNS interleaved runs
# each, which a busy machine disturbs least; the last column is this one's
# time over the baseline's.
#
# The stream is made once (sox + twolame) and cached in
# ${XDG_CACHE_HOME:-~/.cache}/quarvel-bench/. Output goes to /dev/null.
#
# First, the in-process comparison (bench/compare_decoders, built where
# libmpg123-dev and libavcodec-dev are installed): three 10-minute streams
# (compare-streams.sh) decoded from memory by our decoder, libmpg123 and
# libavcodec in interleaved rounds on one core, the median ns per frame of
# COMPARE_RUNS rounds (default 9), the ratio to libmpg123, the time goals
# and an estimated floor. COMPARE=all prints every rate, precision, output
# and format (long); COMPARE=0 leaves it out. BENCH_CPU picks the core
# (default the last). PERF=1 adds, for Reference and Integer at 48 kHz,
# where the time goes by function (perf record).
# Then tests/synthesis_kernel_check --time checks and times every AVX2 routine
# against its baseline twin,
# and bench/run-scale.sh the conversions on every core (SCALE=0 leaves it out).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${QUARVEL_BUILD:-$root/build/release}}
runs=${RUNS:-5}

bench_name=run-bench
bench_tools=(sox twolame mpg123)
source "$root/bench/bench-stream.sh"

compare=$build/bench/compare_decoders
compare_mode=${COMPARE:-quick}
cpu=${BENCH_CPU:-$(($(nproc) - 1))}
# Every process below runs on that one core, as mpg123 does: a single
# conversion may otherwise spread its pieces over every core.
pin=()
command -v taskset >/dev/null && pin=(taskset -c "$cpu")
if [ "$compare_mode" != 0 ]; then
    [ -x "$compare" ] || cmake --build "$build" -j "$(nproc)" --target compare_decoders >/dev/null 2>&1 || true
    if [ -x "$compare" ]; then
        source "$root/bench/compare-streams.sh"
        "$compare" "--$compare_mode" --runs "${COMPARE_RUNS:-9}" --cpu "$cpu" "${compare_streams[@]}"
        echo "targets: full reference and integer stereo s16 <= 0.5 x libmpg123 s16, floating <= 0.8, mixed <= 1.0;"
        echo "         quarter quick stereo s16 <= 0.25 x libmpg123 s16 at full rate"
        if [ "${PERF:-0}" = 1 ] && command -v perf >/dev/null; then
            profile=$(mktemp)
            for setting in full/reference/stereo/s16 full/integer/stereo/s16; do
                echo
                echo "where the time goes, $setting, ${compare_streams[0]##*/} (perf, by function, self):"
                perf record -q -o "$profile" -- "$compare" --runs 5 --cpu "$cpu" --only "$setting" \
                    "${compare_streams[0]}" >/dev/null 2>&1
                perf report -i "$profile" --stdio --no-children --sort dso,symbol --percent-limit 0.5 2>/dev/null |
                    grep -v -e '^#' -e '^$' | cut -c 1-140
            done
            rm -f "$profile"
        fi
        echo
    else
        echo "run-bench: no compare_decoders in $build (it needs libmpg123-dev and libavcodec-dev)" >&2
    fi
fi

have_time=0
[ -x /usr/bin/time ] && have_time=1
timing=$(mktemp)
trap 'rm -f "$timing"' EXIT

# measure COMMAND...: prints "median_seconds peak_kb" over $runs runs (wall
# time by the clock in ns; the peak from /usr/bin/time when there is one).
measure() {
    local times=() peak=0 s e kb
    for _ in $(seq "$runs"); do
        s=$(date +%s%N)
        if [ "$have_time" = 1 ]; then
            "${pin[@]}" /usr/bin/time -f '%M' -o "$timing" "$@" >/dev/null 2>&1
        else
            "${pin[@]}" "$@" >/dev/null 2>&1
        fi
        e=$(date +%s%N)
        if [ "$have_time" = 1 ]; then
            kb=$(tail -n 1 "$timing")
            [ "$kb" -gt "$peak" ] && peak=$kb
        fi
        times+=("$(((e - s) / 1000))")
    done
    printf '%s\n' "${times[@]}" | sort -n | awk -v p="$peak" '{a[NR]=$1} END {printf "%.3f %d\n", a[int((NR+1)/2)] / 1e6, p}'
}

# least3 CMD1 CMD2 CMD3: the least wall time in seconds of each command (a
# string, split at spaces) over $runs rounds, the three in turn in each: on
# a busy machine the least time is the one the others disturbed least.
least3() {
    local commands=("$@") best=(999999999999 999999999999 999999999999) i s e
    for _ in $(seq "$runs"); do
        for i in 0 1 2; do
            s=$(date +%s%N)
            # shellcheck disable=SC2086
            "${pin[@]}" ${commands[i]} >/dev/null 2>&1 || true
            e=$(date +%s%N)
            [ $((e - s)) -lt "${best[i]}" ] && best[i]=$((e - s))
        done
    done
    awk -v a="${best[0]}" -v b="${best[1]}" -v c="${best[2]}" 'BEGIN {printf "%.3f %.3f %.3f\n", a / 1e9, b / 1e9, c / 1e9}'
}

declare -A peer_cache
peer() {  # peer KEY COMMAND...: measured once per key
    local key=$1
    shift
    [ -n "${peer_cache[$key]:-}" ] || peer_cache[$key]=$(measure "$@")
    echo "${peer_cache[$key]}"
}

baseline=${BASELINE:-}
if [ -n "$baseline" ]; then
    printf '%-8s %-9s %-7s %9s %9s %9s %9s %9s\n' rate precision output "quarvel s" "peak KB" "base s" "export s" "q/base"
    printf '%.0s-' {1..80}
else
    printf '%-8s %-9s %-7s %9s %9s   %-22s %9s %9s %8s\n' rate precision output "quarvel s" "peak KB" peer "peer s" "peak KB" ratio
    printf '%.0s-' {1..102}
fi
echo
row() {  # row RATE PRECISION OUTPUT PEER_LABEL PEER_COMMAND...
    local rate=$1 precision=$2 output=$3 label=$4
    shift 4
    read -r qs qkb < <(measure "$quarvel" decode -q --rate "$rate" --precision "$precision" --output "$output" \
        "$stream" /dev/null)
    if [ -n "$baseline" ]; then
        local settings=(--rate "$rate" --precision "$precision" --output "$output")
        # DECODEFILETOFILE has the settings' four precisions only.
        local export="$quarvel decode -q --via-decodefiletofile ${settings[*]} $stream /dev/null"
        [ "$precision" != reference ] || export=true
        read -r qs bs es < <(least3 "$quarvel decode -q ${settings[*]} $stream /dev/null" \
            "$baseline decode -q ${settings[*]} $stream /dev/null" "$export")
        [ "$precision" != reference ] || es=-
        printf '%-8s %-9s %-7s %9s %9s %9s %9s %9.3f\n' "$rate" "$precision" "$output" "$qs" "$qkb" "$bs" "$es" \
            "$(awk -v q="$qs" -v b="$bs" 'BEGIN {printf "%f", (b > 0 ? q / b : 0)}')"
        return
    fi
    read -r ps pkb < <(peer "$label" "$@")
    printf '%-8s %-9s %-7s %9s %9s   %-22s %9s %9s %8.2f\n' "$rate" "$precision" "$output" "$qs" "$qkb" "$label" \
        "$ps" "$pkb" "$(awk -v q="$qs" -v p="$ps" 'BEGIN {printf "%f", (p > 0 ? q / p : 0)}')"
}

flag_rate() { case $1 in full) echo "" ;; half) echo "-2" ;; quarter) echo "-4" ;; esac; }
flag_output() { case $1 in stereo) echo "" ;; mono) echo "-m" ;; left) echo "-0" ;; right) echo "-1" ;; esac; }

for rate in full half quarter; do
    for precision in reference integer floating mixed quick; do
        r=$(flag_rate $rate)
        # shellcheck disable=SC2086
        row "$rate" "$precision" stereo "mpg123 -s $r" mpg123 -q -s $r "$stream"
    done
done
for rate in full quarter; do
    for output in mono left right; do
        precision=integer
        [ "$rate" = quarter ] && precision=quick
        r=$(flag_rate $rate) o=$(flag_output $output)
        # shellcheck disable=SC2086
        row "$rate" "$precision" "$output" "mpg123 -s $r $o" mpg123 -q -s $r $o "$stream"
    done
done
if [ -z "$baseline" ] && command -v ffmpeg >/dev/null; then
    row full integer stereo "ffmpeg -c:a mp2" ffmpeg -nostdin -v error -c:a mp2 -i "$stream" -f s16le -y /dev/null
fi
# `quarvel decode` as it comes (no settings given) on the three streams of
# the in-process comparison, against mpg123 -s.
if [ -z "$baseline" ]; then
    source "$root/bench/compare-streams.sh"
    echo
    printf '%-34s %9s %9s %9s\n' "quarvel decode (defaults)" "quarvel s" "mpg123 s" ratio
    for one in "${compare_streams[@]}"; do
        read -r qs _ < <(measure "$quarvel" decode -q "$one" /dev/null)
        read -r ps _ < <(measure mpg123 -q -s "$one")
        printf '%-34s %9s %9s %9.2f\n' "${one##*/}" "$qs" "$ps" "$(awk -v q="$qs" -v p="$ps" 'BEGIN {printf "%f", (p > 0 ? q / p : 0)}')"
    done
fi
read -r base_s base_kb < <(measure "$quarvel" --version)
echo
echo "process baseline: 'quarvel --version' peaks at $base_kb KB"
echo "targets: 'quarvel decode' at its defaults <= 0.45 x 'mpg123 -s'; no row above 0.8 x its peer;"
echo "         peak < 4096 KB"

# RF64=1: an output past 4 GiB (the stream 19 times over, as 32-bit floats,
# 4.4 GB), which must come out as RF64 that ffprobe reads at its full length.
if [ "${RF64:-0}" = 1 ]; then
    big=$(mktemp -d "${TMPDIR:-/tmp}/quarvel-rf64.XXXXXX")
    for _ in $(seq 19); do cat "$stream"; done >"$big/in.mp2"
    start=$(date +%s%N)
    "$quarvel" decode -q --format f32 "$big/in.mp2" "$big/out.wav"
    took=$((($(date +%s%N) - start) / 1000000))
    tag=$(head -c 4 "$big/out.wav")
    bytes=$(stat -c %s "$big/out.wav")
    seconds=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$big/out.wav" 2>/dev/null || echo "?")
    echo
    echo "RF64: $bytes bytes written in $took ms, header '$tag', ffprobe duration ${seconds}s (expected $((19 * 600)) s)"
    rm -rf "$big"
fi

simd=$build/tests/synthesis_kernel_check
[ -x "$simd" ] || cmake --build "$build" -j "$(nproc)" --target synthesis_kernel_check >/dev/null 2>&1 || true
echo
if [ -x "$simd" ]; then
    echo "AVX2 routines against their baseline twins (ns per call):"
    "$simd" --time || [ $? = 77 ]
else
    echo "run-bench: no synthesis_kernel_check in $build (configured with QUARVEL_TESTS=OFF?)" >&2
fi

if [ "${SCALE:-1}" = 1 ]; then
    echo
    "$root/bench/run-scale.sh" "$build"
fi
