#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The playback tests under ThreadSanitizer: the device drains and notifies
# on its own thread while the host refills, the synthesis tables built from
# several threads at once, decoders on eight threads at once and two threads
# at the library-wide exports (clang, own build directory with only the
# targets run here).
# needs: tsan
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
cd "$QUARVEL_ROOT"

require_tools clang++
# Run alone, the suite builds what it needs; under scripts/run-tests it is built.
build_tsan >/dev/null
build=$QUARVEL_TSAN_BUILD
mapfile -t tests < <(tsan_targets | grep '_test$')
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
    skip_part "pulseaudio is not installed: no playback through cubeb"
fi
