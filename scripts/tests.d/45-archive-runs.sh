#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# An archive run that is killed outright (SIGKILL, as a node failure or an
# out-of-memory kill ends a job array's task) at random points, twenty
# times, and resumed each time: in the end every input is converted once,
# the outputs are those of a run that was never stopped, no temporary is
# left, `quarvel verify` passes, and the report says how much work was done
# twice (an output decoded again although it was complete).
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
source "$(dirname "$0")/../lib/checks.sh"

require_tools python3
build=${QUARVEL_BUILD:-$QUARVEL_ROOT/build/release}
cmake --build "$build" -j "$JOBS" --target quarvel_cli >/dev/null
quarvel=$build/quarvel
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 40 inputs of 0.5 to 4 MB from the committed streams, in three folders.
i=0
for stream in "$QUARVEL_ROOT"/tests/data/*.mp2; do
    for copies in 12 40 90 30; do
        dir=$work/in/$((i % 3))
        mkdir -p "$dir"
        for _ in $(seq "$copies"); do cat "$stream"; done > "$dir/$(basename "$stream" .mp2)-$copies.mp2"
        i=$((i + 1))
    done
done
inputs=$(find "$work/in" -name '*.mp2' | wc -l)

started=$(date +%s%N)
"$quarvel" decode -q -j 2 -r -o "$work/clean" "$work/in"
whole_us=$((($(date +%s%N) - started) / 1000))

# Each run is killed after 1/40 to 1/15 of the time a whole run takes, so
# that twenty runs are not enough to finish and every one is killed.
RANDOM=7
kills=0
for round in $(seq 20); do
    "$quarvel" decode -q -j 2 -r -o "$work/out" --report "$work/report.jsonl" "$work/in" 2>> "$work/err.txt" &
    pid=$!
    after_us=$((whole_us / 40 + RANDOM % (whole_us / 15 - whole_us / 40 + 1)))
    sleep "$((after_us / 1000000)).$(printf '%06d' $((after_us % 1000000)))"
    if kill -9 "$pid" 2>/dev/null; then kills=$((kills + 1)); fi
    wait "$pid" 2>/dev/null || true
    echo "round $round" >> "$work/err.txt"
done
set +e
"$quarvel" decode -q -j 2 -r -o "$work/out" --report "$work/report.jsonl" "$work/in" 2>> "$work/err.txt"
status=$?
set -e
check "the last run ends with status 0" [ "$status" = 0 ]
check "the runs were killed part-way ($kills of 20)" [ "$kills" -ge 15 ]
"$quarvel" verify -o "$work/out" -r "$work/in" 2> "$work/verify.txt" || true
check "verify passes with the inputs given" grep -q "^quarvel: $inputs outputs verified, 0 problems" "$work/verify.txt"
"$quarvel" verify -o "$work/out" 2> "$work/verify-tree.txt" || true
check "verify passes on the tree" grep -q "^quarvel: $inputs outputs verified, 0 problems" "$work/verify-tree.txt"
check "every output equals the one of a run never stopped" diff -r -x '.*' "$work/clean" "$work/out"
check "no temporary is left" [ -z "$(find "$work/out" -name '.*quarvel-*')" ]
check "the records are those of the clean run" \
    [ "$(find "$work/out" -name '.*.quarvel.json' | wc -l)" = "$inputs" ]

# Work done twice: a converted line for an output that had one already (its
# record was complete), and outputs found whole but without their record
# (killed between the rename and the record: decoded again).
read -r converted outputs < <(python3 - "$work/report.jsonl" <<'PY'
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1])]
done = [l["output"] for l in lines if l["status"] == "converted"]
print(len(done), len(set(done)))
PY
)
again=$(grep -c "is converted again: no record" "$work/err.txt" || true)
printf '%-44s %8s\n' "inputs" "$inputs" "runs killed part-way" "$kills" "conversions completed (report)" "$converted" \
    "outputs decoded twice although complete" "$((converted - outputs))" \
    "outputs whole but unrecorded, decoded again" "$again"
check "no output was decoded again after its record was complete" [ "$converted" = "$outputs" ]

checks_done "archive runs"
