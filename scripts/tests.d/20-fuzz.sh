#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) in their own build directory and runs each for
# a while from its committed seeds, on a temporary copy of the corpus.
# FUZZ_SECONDS sets the time per target (default 30).
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"

if ! command -v clang++ >/dev/null 2>&1; then
    echo "fuzz: clang++ is not installed; skipped" >&2
    exit 0
fi
build=${QUARVEL_FUZZ_BUILD:-$QUARVEL_ROOT/build/fuzz}
seconds=${FUZZ_SECONDS:-30}
CC=clang CXX=clang++ cmake -S "$QUARVEL_ROOT" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARVEL_WERROR=ON \
    -DQUARVEL_FUZZ=ON -DQUARVEL_SANITIZE=address,undefined -DQUARVEL_TESTS=OFF -DQUARVEL_BENCH=OFF >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for source in "$QUARVEL_ROOT"/fuzz/*_fuzz.cpp; do
    target=$(basename "$source" .cpp)
    cmake --build "$build" -j "$JOBS" --target "$target" >/dev/null
    corpus=$work/${target%_fuzz}
    mkdir -p "$corpus"
    cp "$QUARVEL_ROOT/fuzz/corpus/${target%_fuzz}"/* "$corpus"/ 2>/dev/null || true
    # The conversion reads 32678-byte blocks: let its inputs span two.
    max_len=12000
    [ "$target" = decode_file_fuzz ] || [ "$target" = handle_chunking_fuzz ] && max_len=40000
    say "fuzzing $target for ${seconds}s"
    # Findings (crash files) go to the work directory, not the repository.
    ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "$build/fuzz/$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$work/" -print_final_stats=1 "$corpus" 2>"$work/$target.log" || {
        tail -n 60 "$work/$target.log" >&2
        echo "fuzz: $target found a failure (log above)" >&2
        exit 1
    }
    grep -E '^stat::number_of_executed_units|^Done' "$work/$target.log" >&2 || true
done
