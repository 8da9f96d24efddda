#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Speed of the per-frame report: `quarvel info --frames` (text and --json)
# and `quarvel extract --ancillary` over long streams, on one core, output to
# /dev/null; `--decode` (every frame decoded, Reference, to tell decoded from
# concealed) over a shorter piece of each. The streams are committed test
# streams repeated to SIZE_MB (default 1024) in $TMPDIR, made once per run
# and removed at the end. Each row is the least wall time of RUNS (default 3)
# runs, which a busy machine disturbs least.
#
#   bench/frame-report-bench.sh [BUILD_DIR]    (default build/release)
#   CORE=5 SIZE_MB=256 DECODE_MB=32 RUNS=5 bench/frame-report-bench.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${QUARVEL_BUILD:-$root/build/release}}
runs=${RUNS:-3}
size_mb=${SIZE_MB:-1024}
decode_mb=${DECODE_MB:-64}
# The first core this process may run on, unless told.
core=${CORE:-$(taskset -cp $$ | sed 's/.*: //; s/[-,].*//')}
quarvel=$build/quarvel
[ -x "$quarvel" ] || { echo "frame-report-bench: no $quarvel (build the command first)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/quarvel-frames.XXXXXX")
trap 'rm -rf "$work"' EXIT

# repeat SOURCE MB OUT: SOURCE over and over up to MB megabytes.
repeat() {
    local source=$1 mb=$2 out=$3 bytes n
    bytes=$(stat -c %s "$source")
    n=$((mb * 1048576 / bytes))
    : >"$out"
    local chunk=$work/chunk
    # 64 copies at a time, so that the file is written in a few large appends.
    for _ in $(seq 64); do cat "$source"; done >"$chunk"
    for _ in $(seq $((n / 64))); do cat "$chunk"; done >>"$out"
    for _ in $(seq $((n % 64))); do cat "$source"; done >>"$out"
}

# least COMMAND...: the least wall time in seconds over $runs runs.
least() {
    local best=999999999999999 s e
    for _ in $(seq "$runs"); do
        s=$(date +%s%N)
        taskset -c "$core" "$@" >/dev/null
        e=$(date +%s%N)
        [ $((e - s)) -lt "$best" ] && best=$((e - s))
    done
    awk -v t="$best" 'BEGIN {printf "%.3f", t / 1e9}'
}

# Peak resident memory of one run, in KB (0 without /usr/bin/time).
peak() {
    [ -x /usr/bin/time ] || { echo 0; return; }
    /usr/bin/time -f '%M' -o "$work/peak" taskset -c "$core" "$@" >/dev/null 2>&1
    tail -n 1 "$work/peak"
}

printf '%-34s %-22s %8s %10s %8s %9s %9s %8s\n' stream road "MiB" frames "s" "MiB/s" "ns/frame" "peak KB"
printf '%.0s-' {1..116}
echo
row() {  # row NAME ROAD FILE ARGS... (an argument {} stands for FILE)
    local name=$1 road=$2 file=$3
    shift 3
    local args=() a bytes frames s
    for a in "$@"; do [ "$a" = "{}" ] && args+=("$file") || args+=("$a"); done
    set -- "${args[@]}"
    bytes=$(stat -c %s "$file")
    frames=$(taskset -c "$core" "$quarvel" info --json "$file" | sed 's/.*"nb_frames":\([0-9]*\).*/\1/')
    s=$(least "$quarvel" "$@")
    printf '%-34s %-22s %8.0f %10d %8s %9.0f %9.0f %8d\n' "$name" "$road" "$(awk -v b="$bytes" 'BEGIN {print b / 1048576}')" \
        "$frames" "$s" "$(awk -v b="$bytes" -v s="$s" 'BEGIN {print (s > 0 ? b / 1048576 / s : 0)}')" \
        "$(awk -v f="$frames" -v s="$s" 'BEGIN {print (f > 0 ? s * 1e9 / f : 0)}')" "$(peak "$quarvel" "$@")"
}

for name in mpeg1_48k_stereo_384.mp2 mpeg1_44k_stereo_128_padded.mp2 mpeg1_48k_mono_48_crc.mp2 \
    mpeg1_32k_mono_32.mp2; do
    long=$work/long.mp2 short=$work/short.mp2
    repeat "$root/tests/data/$name" "$size_mb" "$long"
    repeat "$root/tests/data/$name" "$decode_mb" "$short"
    row "$name" "info (no records)" "$long" info {}
    row "$name" "info --frames" "$long" info --frames {}
    row "$name" "info --frames --json" "$long" info --frames --json {}
    row "$name" "extract --ancillary" "$long" extract --ancillary {} /dev/null
    row "$name" "info --frames --decode" "$short" info --frames --decode {}
done
echo
echo "one core ($core); target: info --frames at 1 GB/s or more of input without --decode"
