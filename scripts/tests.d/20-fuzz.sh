#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Runs each libFuzzer target of the sanitizer build (clang, AddressSanitizer
# and UndefinedBehaviorSanitizer, the tree the tests also run in) from its
# committed seeds, on a temporary copy of the corpus; up to $JOBS targets at
# once. Each runs as long as its coverage grows from those seeds (below);
# FUZZ_SECONDS, when set, gives every target that time instead.
# needs: asan
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"

require_tools clang++
build=$QUARVEL_ASAN_BUILD
# Seconds by target: past the last rise of its coverage from the committed
# seeds, so that the last third of the time found nothing new, as measured
# on one core of a shared machine; those that level off soon run briefly.
# Where coverage still grows after that (the conversion, playback and the
# decoder against the conversion), the time is what two cores can give in
# the suite's five minutes.
declare -A plateau_seconds=([dialog_input_fuzz]=10 [settings_file_fuzz]=20 [engine_frame_fuzz]=45
    [frame_decoding_fuzz]=45 [stream_decoding_fuzz]=70 [handle_chunking_fuzz]=70 [handle_conversion_fuzz]=70
    [decode_file_fuzz]=70 [playback_fuzz]=70 [dab_pad_fuzz]=45 [riff_metadata_fuzz]=30
    [multichannel_header_fuzz]=20)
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
    local seconds=${FUZZ_SECONDS:-${plateau_seconds[$1]:-30}}
    mkdir -p "$corpus"
    cp "$QUARVEL_ROOT/fuzz/corpus/${target%_fuzz}"/* "$corpus"/ 2>/dev/null || true
    # The conversion reads 32678-byte blocks: let its inputs span two, and
    # the roads that look for a first frame see one late in their first
    # 32678 bytes. What the chunking target tests (pieces against one feed)
    # shows within a few frames, and its two decodes of every input are what
    # it costs.
    [ "$target" = decode_file_fuzz ] || [ "$target" = handle_conversion_fuzz ] || [ "$target" = playback_fuzz ] &&
        max_len=40000
    [ "$target" = handle_chunking_fuzz ] && max_len=1536
    "$build/fuzz/$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$work/$target-" -print_final_stats=1 "$corpus" >"$work/$target.log" 2>&1 || status=$?
    echo "$status" >"$work/$target.status"
}

say "fuzzing ${targets[*]}, $JOBS at a time"
# The longest first, so that the short ones fill the gaps at the end.
mapfile -t by_length < <(for t in "${targets[@]}"; do echo "${plateau_seconds[$t]:-30} $t"; done | sort -rn | cut -d' ' -f2)
for target in "${by_length[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do wait -n; done
    fuzz "$target" &
done
wait
failed=0
for target in "${targets[@]}"; do
    if [ "$(cat "$work/$target.status")" = 0 ]; then
        cov() { sed -n "/$1/{s/.* cov: \([0-9]*\).*/\1/p;q}" "$work/$target.log"; }
        echo "$target: $(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target.log") runs," \
            "coverage $(cov INITED) -> $(cov DONE)"
    else
        tail -n 60 "$work/$target.log" >&2
        # The input that failed outlives the work directory: beside the build,
        # and in the log as base64, for a CI machine that keeps only its log.
        mkdir -p "$build/fuzz-findings"
        for finding in "$work/$target-"*; do
            [ -f "$finding" ] || continue
            cp "$finding" "$build/fuzz-findings/"
            echo "fuzz: the input, kept as $build/fuzz-findings/$(basename "$finding"), base64:" >&2
            base64 -w 0 "$finding" | head -c 200000 >&2
            echo >&2
        done
        echo "fuzz: $target found a failure (log above)" >&2
        failed=1
    fi
done
[ "$failed" = 0 ]
