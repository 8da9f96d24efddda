#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Runs each libFuzzer target of the sanitizer build (clang, AddressSanitizer
# and UndefinedBehaviorSanitizer, the tree the tests also run in) for a
# while from its committed seeds, on a temporary copy of the corpus; up to
# $JOBS targets at once. FUZZ_SECONDS sets the time per target (default 30).
# needs: asan
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"

require_tools clang++
build=$QUARVEL_ASAN_BUILD
seconds=${FUZZ_SECONDS:-30}
mapfile -t targets < <(cd "$QUARVEL_ROOT/fuzz" && ls ./*_fuzz.cpp | sed 's|^\./||; s/\.cpp$//')
# Run alone, the suite builds what it needs; under scripts/run-tests it is built.
configure_asan
cmake --build "$build" -j "$JOBS" --target "${targets[@]}" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# fuzz TARGET: runs it, leaving its log and exit status in the work
# directory; its findings (crash files) go there too, not to the repository.
fuzz() {
    local target=$1 corpus=$work/${1%_fuzz} max_len=12000 status=0
    mkdir -p "$corpus"
    cp "$QUARVEL_ROOT/fuzz/corpus/${target%_fuzz}"/* "$corpus"/ 2>/dev/null || true
    # The conversion reads 32678-byte blocks: let its inputs span two, and
    # the roads that look for a first frame see one late in their first 32678 bytes.
    [ "$target" = decode_file_fuzz ] || [ "$target" = handle_chunking_fuzz ] || [ "$target" = playback_fuzz ] &&
        max_len=40000
    "$build/fuzz/$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$work/$target-" -print_final_stats=1 "$corpus" >"$work/$target.log" 2>&1 || status=$?
    echo "$status" >"$work/$target.status"
}

say "fuzzing ${targets[*]} for ${seconds}s each, $JOBS at a time"
for target in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do wait -n; done
    fuzz "$target" &
done
wait
failed=0
for target in "${targets[@]}"; do
    if [ "$(cat "$work/$target.status")" = 0 ]; then
        echo "$target: $(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target.log") runs"
    else
        tail -n 60 "$work/$target.log" >&2
        echo "fuzz: $target found a failure (log above)" >&2
        failed=1
    fi
done
[ "$failed" = 0 ]
