#!/usr/bin/env bash
# End to end through a real sound server: a private PulseAudio with a null
# sink, the library playing through cubeb, the sink's monitor recorded. The
# recording must be the decoded PCM, the host's position must track the
# device (also across a stall in the refills), and a volume step must change
# the recorded level.
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
source "$(dirname "$0")/../lib/checks.sh"
cd "$QUARVEL_ROOT"

need_tools 60-pulse-e2e pulseaudio parec pactl
build=${QUARVEL_BUILD:-$QUARVEL_ROOT/build/release}
probe=$build/playback_e2e
[ -x "$probe" ] || cmake --build "$build" -j "$JOBS" --target playback_e2e
stream=$QUARVEL_ROOT/samples/chord.mp2

work=$(mktemp -d)
# The server and its clients find each other here, and nothing is written to the real home.
export XDG_RUNTIME_DIR=$work/run HOME=$work/home PULSE_SERVER=unix:$work/run/pulse/native
mkdir -p "$XDG_RUNTIME_DIR" "$HOME"
chmod 700 "$XDG_RUNTIME_DIR"
unset QUARVEL_AUDIO
recorder=""
cleanup() {
    [ -n "$recorder" ] && kill "$recorder" 2>/dev/null || true
    if [ -s "$XDG_RUNTIME_DIR/pulse/pid" ]; then
        kill "$(cat "$XDG_RUNTIME_DIR/pulse/pid")" 2>/dev/null || true
        sleep 0.5
    fi
    rm -rf "$work"
}
trap cleanup EXIT
# QUARVEL_E2E_KEEP=DIR keeps the reference and the recording there.
[ -n "${QUARVEL_E2E_KEEP:-}" ] && trap 'cp "$work"/*.raw "$QUARVEL_E2E_KEEP"/ 2>/dev/null; cleanup' EXIT

say "starting a private PulseAudio server with a null sink"
pulseaudio -n --daemonize=yes --exit-idle-time=-1 --disallow-exit \
    --log-target=file:"$work/pulse.log" \
    -L "module-null-sink sink_name=quarvel_e2e rate=44100" -L module-native-protocol-unix
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
if ! pactl info >/dev/null 2>&1; then
    echo "60-pulse-e2e: the PulseAudio server did not start; skipped" >&2
    cat "$work/pulse.log" >&2 || true
    exit 0
fi
pactl set-default-sink quarvel_e2e

parec --raw --latency-msec=20 -d quarvel_e2e.monitor --format=s16le --rate=44100 --channels=2 >"$work/rec.raw" &
recorder=$!
# An idle null sink renders 2 s ahead; the recorder's low latency brings
# that down, which takes the sink one such period.
sleep 3
say "playing $(basename "$stream") through the library"
timeout 120 "$probe" play "$stream" "$work/ref.raw"
sleep 0.5
kill "$recorder" 2>/dev/null || true
wait "$recorder" 2>/dev/null || true
recorder=""
say "comparing the recording with the decoded PCM"
"$probe" compare "$work/ref.raw" "$work/rec.raw"
