#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The example hosts of examples/, built in the normal tree and run on
# committed streams: each one's PCM against `quarvel decode` at the same
# settings, the counts they report, their refusals; then built again as a
# host would build them, against an installed library (pkg-config, and the
# examples' own CMake project with find_package).
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
source "$(dirname "$0")/../lib/checks.sh"

require_tools python3 pkg-config
build=${QUARVEL_BUILD:-$QUARVEL_ROOT/build/release}
grep -qx 'QUARVEL_EXAMPLES:BOOL=ON' "$build/CMakeCache.txt" 2> /dev/null ||
    skip "the build in $build has QUARVEL_EXAMPLES off"
targets=(decode_file feed_chunks seek_time old_host quarvel_cli)
gstreamer=false
if cmake --build "$build" --target help 2> /dev/null | grep -w gst_pipeline > /dev/null &&
    command -v gst-inspect-1.0 > /dev/null; then
    gstreamer=true
    targets+=(gst_pipeline gstquarvel)
fi
cmake --build "$build" -j "$JOBS" --target "${targets[@]}" > /dev/null
quarvel=$build/quarvel
examples=$build/examples
realworld=$QUARVEL_ROOT/tests/data/realworld
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QUARVEL_INI=$work/QUARVEL.INI
limited() { timeout -k 5 120 "$@"; }

# data WAV: the data chunk of a RIFF/WAVE file, on standard output.
data() {
    python3 - "$1" << 'PY'
import sys
b = open(sys.argv[1], "rb").read()
i = 12
while i + 8 <= len(b):
    size = int.from_bytes(b[i + 4:i + 8], "little")
    if b[i:i + 4] == b"data":
        sys.stdout.buffer.write(b[i + 8:i + 8 + size])
        break
    i += 8 + size + (size & 1)
PY
}
# same_data A.wav B.wav: equal data chunks, not empty.
same_data() { [ -s "$1" ] && [ -s "$2" ] && cmp -s <(data "$1") <(data "$2"); }
# same_bytes A B: equal files, not empty.
same_bytes() { [ -s "$1" ] && cmp -s "$1" "$2"; }

# The streams: plain ones of every kind of the committed set, behind tags,
# in a WAV file, and damaged (concealed frames and skipped bytes).
streams=(samples/chord.mp2 tests/data/mpeg1_48k_mono_48_crc.mp2 tests/data/mpeg2_22k_stereo_64_padded.mp2
    tests/data/mpeg1_48k_free_200.mp2 tests/data/realworld/id3v2_picture.mp2 tests/data/realworld/bwf_bext.wav
    tests/data/realworld/damaged_flip.mp2)
for stream in "${streams[@]}"; do
    in=$QUARVEL_ROOT/$stream
    name=$(basename "$stream")
    "$quarvel" decode -q --no-metadata "$in" "$work/want.wav" 2> /dev/null
    "$quarvel" decode -q -f raw "$in" "$work/want.raw" 2> /dev/null

    # The handle API into a WAV file: the file `quarvel decode` writes.
    limited "$examples/decode_file" "$in" "$work/got.wav" > /dev/null
    check "decode_file $name: the WAV file of quarvel decode" same_bytes "$work/got.wav" "$work/want.wav"

    # 100-byte reads from a pipe, and from a socket sent in 37-byte pieces.
    limited "$examples/feed_chunks" < "$in" > "$work/file.raw" 2> /dev/null
    check "feed_chunks $name from a file: the PCM of quarvel decode" same_bytes "$work/file.raw" "$work/want.raw"
    # shellcheck disable=SC2002 # a pipe on standard input, not the file
    cat "$in" | limited "$examples/feed_chunks" > "$work/pipe.raw" 2> "$work/report.txt"
    check "feed_chunks $name from a pipe: the PCM of quarvel decode" same_bytes "$work/pipe.raw" "$work/want.raw"
    limited python3 - "$examples/feed_chunks" "$in" "$work/socket.raw" << 'PY'
import socket, subprocess, sys
ours, theirs = socket.socketpair()
with open(sys.argv[3], "wb") as out:
    host = subprocess.Popen([sys.argv[1]], stdin=theirs, stdout=out, stderr=subprocess.DEVNULL)
theirs.close()
data = open(sys.argv[2], "rb").read()
for at in range(0, len(data), 37):
    ours.sendall(data[at:at + 37])
ours.shutdown(socket.SHUT_WR)
sys.exit(host.wait())
PY
    check "feed_chunks $name from a socket: the PCM of quarvel decode" same_bytes "$work/socket.raw" "$work/want.raw"
    # Its counts: one record per slot, as many slots as the stream has, and
    # the concealment and skipped bytes quarvel decode reports.
    decoded=$(sed -n 's/.* \([0-9]*\) frames decoded, \([0-9]*\) concealed, \([0-9]*\) bytes skipped$/\1 \2 \3/p' "$work/report.txt")
    records=$(sed -n 's/.*: \([0-9]*\) frame records, \([0-9]*\) concealed, .*/\1 \2/p' "$work/report.txt")
    read -r frames concealed skipped <<< "${decoded:-x x x}"
    read -r slots slots_concealed <<< "${records:-x x}"
    # (quarvel decode warns with the counts of a damaged stream only.)
    "$quarvel" decode "$in" "$work/want.wav" 2> "$work/warning.txt"
    want_concealed=$(grep -oE '[0-9]+ lost frames? concealed' "$work/warning.txt" | grep -oE '^[0-9]+' || echo 0)
    want_skipped=$(grep -oE '[0-9]+ bytes skipped' "$work/warning.txt" | grep -oE '^[0-9]+' || echo 0)
    timeline=$("$quarvel" info "$in" 2> /dev/null | sed -n 's/^ *frames *\([0-9]*\).*/\1/p')
    check "feed_chunks $name: $timeline frame records, one per slot (got ${slots:-none})" \
        [ "$slots $((frames + concealed))" = "$timeline $timeline" ]
    check "feed_chunks $name: $want_concealed concealed in the counters and the records (got $concealed, $slots_concealed)" \
        [ "$concealed $slots_concealed" = "$want_concealed $want_concealed" ]
    check "feed_chunks $name: $want_skipped bytes skipped (got $skipped)" [ "$skipped" = "$want_skipped" ]

    # The library-wide exports: DECODEFILETOFILE at Full/Integer/Stereo, and
    # the host's own frame decoding, for the plain streams it can step through.
    "$quarvel" decode -q --precision integer "$in" "$work/want_integer.wav" 2> /dev/null
    case $name in
        *.wav | id3v2_* | damaged_*) frames_road=false ;;
        *) frames_road=true ;;
    esac
    status=0
    limited "$examples/old_host" "$in" "$work/old.wav" "$work/old.raw" 2> "$work/old.txt" || status=$?
    check "old_host $name: DECODEFILETOFILE writes the WAV data of quarvel decode --precision integer" \
        same_data "$work/old.wav" "$work/want_integer.wav"
    if $frames_road; then
        check "old_host $name: frame by frame, the same PCM" same_bytes "$work/old.raw" <(data "$work/old.wav")
        check "old_host $name: succeeds (exit status $status)" [ "$status" = 0 ]
    fi
done

# Seeks to a time: the second from there is that slice of the whole decode,
# starting at the frame that holds the time.
in=$QUARVEL_ROOT/samples/chord.mp2
"$quarvel" decode -q -f raw "$in" "$work/whole.raw"
for seconds in 0 0.02 2.5 5.5 5.99; do
    limited "$examples/seek_time" "$in" "$seconds" "$work/seek.raw" > "$work/seek.txt"
    frame=$(sed -n 's/^frame \([0-9]*\) .*/\1/p' "$work/seek.txt")
    rate=44100 bytes_per_frame=$((1152 * 4))
    check "seek_time $seconds s: frame ${frame:-none} holds the time" python3 -c "
import sys; f, t = int(sys.argv[1]), float(sys.argv[2])
sys.exit(not (f * 1152 / $rate <= t < (f + 1) * 1152 / $rate))" "${frame:--1}" "$seconds"
    size=$(stat -c %s "$work/seek.raw")
    check "seek_time $seconds s: one second, or what is left ($size bytes)" \
        [ "$size" = "$(python3 -c "print(min($rate * 4, $(stat -c %s "$work/whole.raw") - ${frame:-0} * $bytes_per_frame))")" ]
    check "seek_time $seconds s: the PCM of the whole decode there" \
        cmp -s "$work/seek.raw" <(tail -c +$((${frame:-0} * bytes_per_frame + 1)) "$work/whole.raw" | head -c "$size")
done
status=0
"$examples/seek_time" "$in" 6.1 "$work/seek.raw" > /dev/null 2> "$work/seek.txt" || status=$?
check "seek_time past the end: refused (exit status $status)" [ "$status" = 1 ]
check "seek_time past the end: says how long the stream lasts" grep -q "lasts 6.008 s" "$work/seek.txt"

# Inputs that are no Layer II stream: each host fails and says why.
for refused in layer3.mp3:"MPEG Layer III audio is not decoded"; do
    file=$realworld/${refused%%:*} words=${refused#*:}
    for host in decode_file feed_chunks; do
        status=0
        if [ "$host" = decode_file ]; then
            "$examples/decode_file" "$file" "$work/refused.wav" > /dev/null 2> "$work/refused.txt" || status=$?
        else
            "$examples/feed_chunks" < "$file" > /dev/null 2> "$work/refused.txt" || status=$?
        fi
        check "$host ${refused%%:*}: refused (exit status $status)" [ "$status" = 1 ]
        check "$host ${refused%%:*}: says \"$words\"" grep -q "$words" "$work/refused.txt"
    done
    status=0
    "$examples/old_host" "$file" "$work/refused.wav" "$work/refused.raw" 2> "$work/refused.txt" || status=$?
    check "old_host ${refused%%:*}: refused (exit status $status)" [ "$status" = 1 ]
    check "old_host ${refused%%:*}: the library's message through the hook" \
        grep -q "^old_host: MPEG Audio Encode Error: Decoder initialization error" "$work/refused.txt"
done

# The GStreamer pipeline: the PCM of quarvel decode at the element's
# settings, and the counters message.
if $gstreamer; then
    export GST_PLUGIN_PATH=$build/gst GST_REGISTRY=$work/registry.bin
    while IFS='|' read -r stream properties options; do
        # shellcheck disable=SC2086
        "$quarvel" decode -q $options "$QUARVEL_ROOT/$stream" "$work/want.wav"
        frames=$("$quarvel" info "$QUARVEL_ROOT/$stream" | sed -n 's/^ *frames *\([0-9]*\).*/\1/p')
        limited "$examples/gst_pipeline" "$QUARVEL_ROOT/$stream" "$work/gst.wav" "$properties" > "$work/gst.txt" ||
            cat "$work/gst.txt" >&2
        what="$(basename "$stream") ${properties:-defaults}"
        check "gst_pipeline $what: the PCM of quarvel decode $options" same_data "$work/gst.wav" "$work/want.wav"
        check "gst_pipeline $what: the counters message counts $frames frames" \
            grep -q "quarvel-counters: $frames frames decoded, 0 concealed" "$work/gst.txt"
    done << 'TABLE'
samples/chord.mp2||
tests/data/mpeg2_22k_stereo_64_padded.mp2|rate=half output=mono precision=integer|--rate half --output mono --precision integer
TABLE
    status=0
    GST_PLUGIN_PATH=$work/nowhere GST_REGISTRY=$work/empty.bin \
        "$examples/gst_pipeline" "$in" "$work/gst.wav" > /dev/null 2> "$work/gst.txt" || status=$?
    check "gst_pipeline without the plugin: fails (exit status $status)" [ "$status" = 1 ]
    check "gst_pipeline without the plugin: names the element" grep -q quarveldec "$work/gst.txt"
else
    skip_part "GStreamer's development files or tools are missing, so gst_pipeline was not built"
fi

# As a host builds them: against an installed library, with pkg-config and
# with the examples' own CMake project. (A sanitized library needs its
# runtimes linked by the build that made it: not for a plain host.)
if grep -qE '^QUARVEL_SANITIZE:STRING=.+' "$build/CMakeCache.txt"; then
    skip_part "the build in $build is sanitized, so the examples are not built against it once installed"
else
    prefix=$work/prefix
    cmake --install "$build" --prefix "$prefix" > /dev/null
    export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
    for example in decode_file feed_chunks seek_time old_host; do
        # shellcheck disable=SC2046
        check "$example builds against the installed library as C11 with -Wpedantic -Werror" \
            cc -std=c11 -Wall -Wextra -Wpedantic -Werror -o "$work/$example" "$QUARVEL_ROOT/examples/$example.c" \
            $(pkg-config --cflags --libs quarvel)
    done
    LD_LIBRARY_PATH=$prefix/lib "$work/decode_file" "$in" "$work/installed.wav" > /dev/null || true
    "$quarvel" decode -q --no-metadata "$in" "$work/want.wav"
    check "decode_file built against the installed library: the WAV file of quarvel decode" \
        same_bytes "$work/installed.wav" "$work/want.wav"
    check "the examples' CMake project finds the installed library" \
        bash -c "cmake -S '$QUARVEL_ROOT/examples' -B '$work/standalone' -DCMAKE_PREFIX_PATH='$prefix' > /dev/null &&
                 cmake --build '$work/standalone' -j '$JOBS' > /dev/null"
    LD_LIBRARY_PATH=$prefix/lib "$work/standalone/feed_chunks" < "$in" > "$work/standalone.raw" 2> /dev/null || true
    "$quarvel" decode -q -f raw "$in" "$work/want.raw"
    check "feed_chunks of that project: the PCM of quarvel decode" same_bytes "$work/standalone.raw" "$work/want.raw"
fi

checks_done "$(basename "$0" .sh)"
