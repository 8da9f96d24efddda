#!/usr/bin/env bash
# The playback tests under ThreadSanitizer: the device drains and notifies
# on its own thread while the host refills (clang, own build directory);
# also decoders on eight threads at once, and two threads at the
# library-wide exports.
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
cd "$QUARVEL_ROOT"

if ! command -v clang++ >/dev/null; then
    echo "50-playback-tsan: clang++ is not installed; skipped" >&2
    exit 0
fi
build=${QUARVEL_TSAN_BUILD:-$QUARVEL_ROOT/build/tsan}
# The playback tests, and those of decoders on several threads and of the
# library-wide exports' guard.
mapfile -t tests < <(cd tests && ls playback_*_test.cpp handle_threads_test.cpp library_guard_test.cpp |
    sed 's/\.cpp$//')
CC=clang CXX=clang++ cmake -S "$QUARVEL_ROOT" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARVEL_WERROR=ON \
    -DQUARVEL_SANITIZE=thread -DQUARVEL_BENCH=OFF >/dev/null
cmake --build "$build" -j "$JOBS" --target "${tests[@]}" playback_e2e
for t in "${tests[@]}"; do
    say "tsan: $t"
    QUARVEL_AUDIO=simulated TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$build/tests/$t" --gtest_brief=1
done

# The same with the real driver: cubeb's own thread drains the queue and
# calls the notification while the host refills.
if command -v pulseaudio >/dev/null && command -v parec >/dev/null; then
    say "tsan: playback through cubeb and a PulseAudio null sink"
    TSAN_OPTIONS="halt_on_error=1" QUARVEL_BUILD=$build bash "$QUARVEL_ROOT/scripts/tests.d/60-pulse-e2e.sh"
else
    echo "50-playback-tsan: pulseaudio is not installed; the cubeb part is skipped" >&2
fi
