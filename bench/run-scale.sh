#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Conversions at scale: `quarvel decode -o DIR` (Full, Reference, Stereo,
# s16) of one 10-minute 48 kHz 384 kbit/s stream on 1, 2, 4, 8 threads and
# the default, against `mpg123 -s`; and of 100 one-minute streams against
# mpg123 one after another and under GNU parallel with as many jobs. Every
# command writes its output to files in one work folder (mpg123 its raw
# PCM). The physical limit beside them: reading the input (cat > /dev/null)
# and a plain write of the output's size. Medians of RUNS runs (default 3).
#
#   bench/run-scale.sh [BUILD_DIR]      (default build/release)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${QUARVEL_BUILD:-$root/build/release}}
runs=${RUNS:-3}
bench_name=run-scale
bench_tools=(sox twolame mpg123 parallel)
source "$root/bench/bench-stream.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/quarvel-scale.XXXXXX")
trap 'rm -rf "$work"' EXIT
cores=$(nproc)

# seconds COMMAND...: the median wall time of $runs runs, in seconds.
seconds() {
    local times=() s e
    for _ in $(seq "$runs"); do
        s=$(date +%s%N)
        "$@" >/dev/null 2>&1
        e=$(date +%s%N)
        times+=("$(((e - s) / 1000))")
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {printf "%.3f\n", a[int((NR+1)/2)] / 1e6}'
}
# peak COMMAND...: the peak resident memory of one run, in KB ("-" without /usr/bin/time).
peak() {
    if [ -x /usr/bin/time ]; then
        /usr/bin/time -f '%M' -o "$work/peak.txt" "$@" >/dev/null 2>&1
        tail -n 1 "$work/peak.txt"
    else
        echo -
    fi
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", (b > 0 ? a / b : 0)}'; }
# A plain write of `bytes` to a new file, in blocks of 1 MiB.
write_bytes() {
    rm -f "$work/plain.bin"
    dd if=/dev/zero of="$work/plain.bin" bs=1M count=$(($1 >> 20)) status=none
}

echo "cores: $cores (nproc); load: $(uptime | sed 's/.*load average: //')"

# One long stream.
audio=600
out_bytes=$((audio * 48000 * 4 + 44))
# shellcheck disable=SC2016 # expanded by the inner shell
mpg_one=$(seconds sh -c 'mpg123 -q -s "$1" > "$2/one.raw"' _ "$stream" "$work")
read_one=$(seconds cat "$stream")
write_one=$(seconds write_bytes "$out_bytes")
echo
echo "one 10-minute 48 kHz 384 kbit/s stream, Full/Reference/Stereo s16 (mpg123 -s: $mpg_one s)"
printf '%-10s %9s %12s %15s %12s %9s\n' threads "wall s" "x mpg123" "audio s/s/core" "efficiency" "peak KB"
printf '%.0s-' {1..72}
echo
single=0
for jobs in 1 2 4 8 default; do
    option=(-j "$jobs")
    threads=$jobs
    if [ "$jobs" = default ]; then
        option=()
        threads=$cores
    fi
    t=$(seconds "$quarvel" decode -q --force "${option[@]}" -o "$work/one" "$stream")
    per_core=$(awk -v a="$audio" -v t="$t" -v n="$threads" 'BEGIN {printf "%.0f", a / t / n}')
    [ "$jobs" = 1 ] && single=$per_core
    kb=$(peak "$quarvel" decode -q --force "${option[@]}" -o "$work/one" "$stream")
    printf '%-10s %9s %12s %15s %12s %9s\n' "$jobs ($threads)" "$t" "$(ratio "$t" "$mpg_one")" "$per_core" \
        "$(ratio "$per_core" "$single")" "$kb"
    [ "$jobs" = default ] && default_one=$t
done
echo "physical limit: cat IN > /dev/null $read_one s, a plain write of the output's $out_bytes bytes $write_one s;" \
    "quarvel at the default = $(ratio "$default_one" "$(awk -v a="$read_one" -v b="$write_one" 'BEGIN {print a + b}')")" \
    "x (read + write)"
bare_one=$(seconds env QUARVEL_BATCH_RECORDS=0 "$quarvel" decode -q --force -o "$work/one-bare" "$stream")
echo "default without records, MD5 or syncs: $bare_one s; with them = $(ratio "$default_one" "$bare_one") x"
echo "targets: default <= 0.15 x mpg123 -s; efficiency >= 0.80; records, MD5 and syncs <= 1.05 x without"

# A hundred one-minute streams: the long stream cut at frame boundaries
# (its frames are 1152 bytes, 2500 to the minute), ten times over.
mkdir -p "$work/many" "$work/mpg"
split -b 2880000 -d -a 2 "$stream" "$work/piece"
for copy in 0 1 2 3 4 5 6 7 8 9; do
    for p in "$work"/piece*; do cp "$p" "$work/many/${copy}${p##*piece}.mp2"; done
done
rm -f "$work"/piece*
many=("$work"/many/*.mp2)
# shellcheck disable=SC2016 # expanded by the inner shell
mpg_each=$(seconds sh -c 'for f; do mpg123 -q -s "$f" > "${f%.mp2}.raw"; done' _ "${many[@]}")
rm -f "$work"/many/*.raw
mpg_parallel=$(seconds parallel -j "$cores" 'mpg123 -q -s {} > {.}.raw' ::: "${many[@]}")
rm -f "$work"/many/*.raw
ours=$(seconds "$quarvel" decode -q --force -o "$work/out" "${many[@]}")
bare=$(seconds env QUARVEL_BATCH_RECORDS=0 "$quarvel" decode -q --force -o "$work/bare" "${many[@]}")
ours_kb=$(peak "$quarvel" decode -q --force -o "$work/out" "${many[@]}")
read_many=$(seconds cat "${many[@]}")
write_many=$(seconds write_bytes $((100 * (out_bytes - 44) / 10 + 100 * 44)))
echo
echo "100 one-minute streams, Full/Reference/Stereo s16, $cores jobs"
printf '%-44s %9s %14s\n' command "wall s" "quarvel x it"
printf '%.0s-' {1..69}
echo
printf '%-44s %9s %14s\n' "mpg123 -s, one after another" "$mpg_each" "$(ratio "$ours" "$mpg_each")"
printf '%-44s %9s %14s\n' "parallel -j $cores mpg123 -s" "$mpg_parallel" "$(ratio "$ours" "$mpg_parallel")"
printf '%-44s %9s %14s\n' "quarvel decode -o DIR (--jobs $cores)" "$ours" "1.000 (peak $ours_kb KB)"
printf '%-44s %9s %14s\n' "  the same without records, MD5 or syncs" "$bare" "$(ratio "$ours" "$bare")"
echo "physical limit: cat of the inputs $read_many s, a plain write of the outputs' size $write_many s;" \
    "quarvel = $(ratio "$ours" "$(awk -v a="$read_many" -v b="$write_many" 'BEGIN {print a + b}')") x (read + write)"
echo "targets: quarvel <= 0.15 x mpg123 one after another, <= parallel -j $cores mpg123;" \
    "records, MD5 and syncs <= 1.05 x without"

# FLAC: the batch mode's own encoding against flac -5 over the same PCM (the
# WAV files just written) under GNU parallel with as many jobs.
if "$quarvel" decode -q -f flac -o "$work/flac-probe" "${many[0]}" 2>/dev/null && command -v flac >/dev/null; then
    wavs=("$work"/out/*.wav)
    flac_ours=$(seconds "$quarvel" decode -q --force -f flac -o "$work/flac" "${many[@]}")
    flac_parallel=$(seconds parallel -j "$cores" 'flac -5 -s -f -o {.}.flac {}' ::: "${wavs[@]}")
    echo
    echo "100 one-minute streams to FLAC at level 5, $cores jobs"
    printf '%-44s %9s %14s\n' command "wall s" "quarvel x it"
    printf '%.0s-' {1..69}
    echo
    printf '%-44s %9s %14s\n' "parallel -j $cores flac -5 (from the WAV files)" "$flac_parallel" \
        "$(ratio "$flac_ours" "$flac_parallel")"
    printf '%-44s %9s %14s\n' "quarvel decode -f flac -o DIR" "$flac_ours" "1.000"
    echo "target: quarvel <= parallel flac -5 (which starts from decoded PCM)"
fi
