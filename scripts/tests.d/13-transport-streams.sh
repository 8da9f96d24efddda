#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Transport streams through the command, made here by ffmpeg from the
# committed streams: info lists the audio PIDs with their languages, decode
# takes each by --pid, --program or --language and gives the PCM that the
# PID's elementary stream (extracted by ffmpeg) gives alone, in 188- and
# 192-byte packets; the batch mode finds .ts files below a directory.
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
source "$(dirname "$0")/../lib/checks.sh"

require_tools ffmpeg python3
quarvel=$QUARVEL_BUILD/quarvel
data=$QUARVEL_ROOT/tests/data
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ffmpeg -v error -i "$data/mpeg1_48k_mono_48_crc.mp2" -i "$data/mpeg2_24k_joint_64.mp2" -map 0:a -map 1:a \
    -metadata:s:a:0 language=eng -metadata:s:a:1 language=deu -c:a copy -f mpegts "$work/two.ts"
ffmpeg -v error -i "$work/two.ts" -c:a copy -f mpegts -mpegts_m2ts_mode 1 -map 0:a -map 0:a:1 "$work/two.m2ts"

"$quarvel" info --json "$work/two.ts" > "$work/info.json"
listed=$(python3 -c 'import json,sys; s=json.load(open(sys.argv[1]))["streams"]; print(" ".join("%d:%s:%d" % (x["pid"], x["language"], x["sample_rate"]) for x in s))' "$work/info.json")
check "info lists both PIDs with languages and rates" [ "$listed" = "256:eng:48000 257:deu:24000" ]
check "info in words names the packet size" bash -c "'$quarvel' info '$work/two.ts' | grep -q '188-byte packets'"

n=0
for choice in "--pid 256" "--language deu"; do
    ffmpeg -v error -i "$work/two.ts" -map 0:a:$n -c:a copy -f mp2 "$work/es$n.mp2"
    "$quarvel" decode -q "$work/es$n.mp2" "$work/es$n.wav"
    # shellcheck disable=SC2086
    "$quarvel" decode -q $choice "$work/two.ts" "$work/ts$n.wav"
    check "decode $choice equals its elementary stream" cmp -s "$work/es$n.wav" "$work/ts$n.wav"
    n=$((n + 1))
done
"$quarvel" decode -q --program 1 --language deu "$work/two.m2ts" "$work/m2ts.wav"
check "192-byte packets, --program and --language" cmp -s "$work/es1.wav" "$work/m2ts.wav"
status=0
"$quarvel" decode --language fra "$work/two.ts" "$work/none.wav" 2> "$work/err" || status=$?
check "a language no stream has fails with status 1 and says why, in one line" \
    bash -c "[ $status = 1 ] && grep -q 'no audio stream matches' '$work/err' && [ \$(wc -l < '$work/err') = 1 ] &&
        [ ! -e '$work/none.wav' ]"

mkdir -p "$work/in/sub"
cp "$work/two.ts" "$work/in/sub/a.TS"
cp "$work/two.m2ts" "$work/in/b.mts"
"$quarvel" decode -q -r -j 2 -o "$work/out" "$work/in"
check "-r converts .ts and .mts in one piece each" \
    bash -c "cmp -s '$work/es0.wav' '$work/out/sub/a.wav' && cmp -s '$work/es0.wav' '$work/out/b.wav'"

checks_done "transport streams"
