#!/usr/bin/env bash
# The playback tests under ThreadSanitizer: the device drains and notifies
# on its own thread while the host refills (clang, own build directory).
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
cd "$QUARVEL_ROOT"

if ! command -v clang++ >/dev/null; then
    echo "50-playback-tsan: clang++ is not installed; skipped" >&2
    exit 0
fi
build=${QUARVEL_TSAN_BUILD:-$QUARVEL_ROOT/build/tsan}
mapfile -t tests < <(cd tests && ls playback_*_test.cpp | sed 's/\.cpp$//')
CC=clang CXX=clang++ cmake -S "$QUARVEL_ROOT" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARVEL_WERROR=ON \
    -DQUARVEL_SANITIZE=thread -DQUARVEL_BENCH=OFF >/dev/null
cmake --build "$build" -j "$JOBS" --target "${tests[@]}"
for t in "${tests[@]}"; do
    say "tsan: $t"
    QUARVEL_AUDIO=simulated TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$build/tests/$t" --gtest_brief=1
done
