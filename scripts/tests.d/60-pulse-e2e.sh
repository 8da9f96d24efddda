#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# End to end through a real sound server: a private PulseAudio with a null
# sink per output rate, the library playing through cubeb as a plain host
# does (no pause before STOPPLAY), the probe recording the sink's monitor
# on its own clock. Each case must be heard bit for bit to within 50 ms of
# the stream's end, with the host's position within 30 ms of the sound; a
# stall in the refills, a MODIFYDECODE, a pause (joined sample for sample),
# the reference precision (against quarvel decode's PCM) and a volume step
# are played too.
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
source "$(dirname "$0")/../lib/checks.sh"
cd "$QUARVEL_ROOT"

require_tools pulseaudio pactl pacat sox twolame
build=$QUARVEL_BUILD
probe=$build/playback_e2e
[ -x "$probe" ] || cmake --build "$build" -j "$JOBS" --target playback_e2e

work=$(mktemp -d)
# The server and its clients find each other here, and nothing is written to the real home.
export XDG_RUNTIME_DIR=$work/run HOME=$work/home PULSE_SERVER=unix:$work/run/pulse/native
mkdir -p "$XDG_RUNTIME_DIR" "$HOME"
chmod 700 "$XDG_RUNTIME_DIR"
unset QUARVEL_AUDIO
keeper=""
cleanup() {
    [ -n "$keeper" ] && kill "$keeper" 2>/dev/null || true
    if [ -s "$XDG_RUNTIME_DIR/pulse/pid" ]; then
        kill "$(cat "$XDG_RUNTIME_DIR/pulse/pid")" 2>/dev/null || true
        sleep 0.5
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# Streams of noise over a sweep: no stretch repeats, so each has one place
# in the recording, and they are loud to their last frame.
make_stream() {  # make_stream OUT RATE CHANNELS SECONDS KBITS
    local out=$1 rate=$2 channels=$3 seconds=$4 kbits=$5 mode=s
    [ "$channels" -eq 1 ] && mode=m
    sox -R -n -r "$rate" -c "$channels" -b 16 "$work/signal.wav" synth "$seconds" pinknoise synth "$seconds" \
        sine amod 3-300 gain -6
    twolame --quiet -m "$mode" -b "$kbits" "$work/signal.wav" "$out"
}
make_stream "$work/s44.mp2" 44100 2 8 192
make_stream "$work/m44.mp2" 44100 1 4 96
make_stream "$work/s48.mp2" 48000 2 4 192
make_stream "$work/m48.mp2" 48000 1 4 96

say "starting a private PulseAudio server"
pulseaudio -n --daemonize=yes --exit-idle-time=-1 --disallow-exit \
    --log-target=file:"$work/pulse.log" -L module-native-protocol-unix
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
if ! pactl info >/dev/null 2>&1; then
    cat "$work/pulse.log" >&2 || true
    skip "the PulseAudio server did not start (its log above)"
fi

# play NAME FILE RATE SETTINGS [probe options...]: one case on a null sink
# at the output rate, kept running by a client that plays silence at a
# short latency (an idle null sink renders seconds ahead, and a recorder
# joining it would wait that long for its first block).
play() {
    local name=$1 file=$2 rate=$3
    shift 3
    local sink=quarvel_e2e_$rate module
    # QUARVEL_E2E_CASES="NAME..." plays only those; QUARVEL_E2E_KEEP=DIR keeps their recordings.
    [ -z "${QUARVEL_E2E_CASES:-}" ] || [[ " $QUARVEL_E2E_CASES " == *" $name "* ]] || return 0
    module=$(pactl load-module module-null-sink sink_name="$sink" rate="$rate" channels=2)
    pactl set-default-sink "$sink"
    pacat --raw --latency-msec=20 -d "$sink" --format=s16le --rate="$rate" --channels=2 </dev/zero &
    keeper=$!
    sleep 2.5
    # A recording whose time base is unsteady (exit 3: the machine was too
    # busy to measure) is made again, up to three times in all.
    local attempt status
    for attempt in 1 2 3; do
        status=0
        timeout 120 "$probe" "$name" "$file" "$sink.monitor" "$rate" "$@" || status=$?
        [ "$status" = 3 ] || break
        echo "$name: the recording's time base was unsteady (recording $attempt of 3)" >&2
    done
    check "$name (exit status $status)" [ "$status" = 0 ]
    kill "$keeper" 2>/dev/null || true
    wait "$keeper" 2>/dev/null || true
    keeper=""
    pactl unload-module "$module"
}

say "playing through the library and recording what the sink heard"
play 44k-stereo-full "$work/s44.mp2" 44100 0,0,0
play 44k-mono-full "$work/m44.mp2" 44100 0,0,1
play 48k-stereo-full "$work/s48.mp2" 48000 0,0,0 recalibrate
play 48k-mono-half "$work/m48.mp2" 24000 1,0,1
play 44k-stereo-half "$work/s44.mp2" 22050 1,0,0
play 44k-modify-to-mono "$work/s44.mp2" 44100 0,0,0 modify=2000:0,0,1
play 48k-stall "$work/s48.mp2" 48000 0,0,0 stall=1500:700
play 44k-volume-7 "$work/m44.mp2" 44100 0,0,1 volume=7
play 44k-pause "$work/s44.mp2" 44100 0,0,0 pause=2000:1000
"$build/quarvel" decode --quiet --precision reference -f raw "$work/s44.mp2" "$work/s44.reference.raw"
play 44k-stereo-reference "$work/s44.mp2" 44100 0,4,0 pcm="$work/s44.reference.raw"
checks_done 60-pulse-e2e
