#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The GStreamer element from the build tree (GST_PLUGIN_PATH, a registry of
# its own): what gst-inspect-1.0 shows, the PCM of parsed and unparsed
# pipelines against `quarvel decode` at the same settings and formats,
# decodebin and playbin choosing what the ranks say, options changed while
# playing, the frames a parser drops concealed, the counters message on
# damaged streams, a refused stream, and a seek.
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
source "$(dirname "$0")/../lib/checks.sh"

require_tools gst-inspect-1.0 gst-launch-1.0 python3
build=${QUARVEL_BUILD:-$QUARVEL_ROOT/build/release}
if ! grep -qx 'GSTREAMER_FOUND:INTERNAL=1' "$build/CMakeCache.txt" 2> /dev/null; then
    skip "the build has no GStreamer plugin (GStreamer's development files were not found)"
fi
cmake --build "$build" -j "$JOBS" --target gstquarvel quarvel_cli > /dev/null
quarvel=$build/quarvel
data=$QUARVEL_ROOT/tests/data/realworld
sample=$QUARVEL_ROOT/samples/chord.mp2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export GST_PLUGIN_PATH=$build/gst GST_REGISTRY=$work/registry.bin
# python3-gi serves Debian's own interpreter, whichever python3 comes first on the path.
gi_python=/usr/bin/python3
"$gi_python" -c "import gi; gi.require_version('Gst', '1.0')" 2> /dev/null ||
    skip "python3-gi with GStreamer's introspection data is not installed"

# A command that hangs fails its check rather than the whole run.
limited() { timeout -k 5 120 "$@"; }
launch() { limited gst-launch-1.0 "$@"; }
# outcome PIPELINE: plays it to its end; prints the error if one ends it
# (exit 1), nothing at the end of the stream (exit 0), exit 3 when neither
# comes. gst-launch-1.0 can miss an error posted while the pipeline is still
# prerolling and then wait for ever, so pipelines meant to fail run here,
# with a bounded wait.
outcome() {
    limited "$gi_python" - "$1" << 'PY'
import sys
import gi
gi.require_version("Gst", "1.0")
from gi.repository import Gst

Gst.init(None)
pipeline = Gst.parse_launch(sys.argv[1])
pipeline.set_state(Gst.State.PLAYING)
message = pipeline.get_bus().timed_pop_filtered(60 * Gst.SECOND, Gst.MessageType.EOS | Gst.MessageType.ERROR)
pipeline.set_state(Gst.State.NULL)
if message is None:
    print("neither an error nor the end of the stream within 60 s")
    sys.exit(3)
if message.type == Gst.MessageType.ERROR:
    error, debug = message.parse_error()
    print(f"{message.src.get_name()}: {error.message} ({debug})")
    sys.exit(1)
PY
}

# same_pcm A.wav B.wav: the data chunks of two RIFF/WAVE files are equal (and not empty).
same_pcm() {
    python3 - "$1" "$2" << 'PY'
import sys
def data(path):
    b = open(path, "rb").read()
    i = 12
    while i + 8 <= len(b):
        size = int.from_bytes(b[i + 4:i + 8], "little")
        if b[i:i + 4] == b"data":
            return b[i + 8:i + 8 + size]
        i += 8 + size + (size & 1)
    return b""
a, b = data(sys.argv[1]), data(sys.argv[2])
if not a or a != b:
    print(f"PCM differs: {len(a)} and {len(b)} bytes", file=sys.stderr)
    sys.exit(1)
PY
}
# counter NAME MESSAGES: the value in the last quarvel-counters message.
counter() { grep 'quarvel-counters' "$2" | tail -n 1 | grep -oE "[ ,]$1=\(guint64\)[0-9]+" | grep -oE '[0-9]+$'; }
rank() { gst-inspect-1.0 "$1" | sed -n 's/^ *Rank .*(\([0-9]*\)).*/\1/p'; }

# What gst-inspect-1.0 shows.
gst-inspect-1.0 quarveldec > "$work/inspect.txt" 2>&1 || true
check "gst-inspect-1.0 finds quarveldec in the build tree" grep -q "Filename *$build/gst/libgstquarvel.so" "$work/inspect.txt"
check "a decoder of audio/mpeg layers 1 and 2" \
    python3 -c "import sys, re; t = open(sys.argv[1]).read(); sys.exit(not re.search(r'SINK template.*?audio/mpeg.*?layer: \[ 1, 2 \].*?SRC template', t, re.S))" \
    "$work/inspect.txt"
check "Klass Codec/Decoder/Audio" grep -q "Klass *Codec/Decoder/Audio" "$work/inspect.txt"
check "no placeholder package or origin" bash -c "! grep -qiE 'example\\.org|^ *Binary package +quarvel\$' '$work/inspect.txt'"
ours=$(rank quarveldec)
check "rank marginal, so that installing it changes no choice (was ${ours:-none})" [ "$ours" = 64 ]
# The other decoders decodebin would try on parsed Layer II, in its order
# (rank, then name).
mapfile -t others < <("$gi_python" - << 'PY'
import gi
gi.require_version("Gst", "1.0")
from gi.repository import Gst

Gst.init(None)
kinds = Gst.ELEMENT_FACTORY_TYPE_DECODER | Gst.ELEMENT_FACTORY_TYPE_MEDIA_AUDIO
caps = Gst.Caps.from_string("audio/mpeg, mpegversion=1, layer=2, rate=44100, channels=2, parsed=true")
found = Gst.ElementFactory.list_filter(Gst.ElementFactory.list_get_elements(kinds, Gst.Rank.MARGINAL), caps,
                                       Gst.PadDirection.SINK, False)
for factory in sorted(found, key=lambda f: (-f.get_rank(), f.get_name())):
    if factory.get_name() != "quarveldec":
        print(factory.get_name())
PY
)
for other in "${others[@]}"; do
    check "rank not above $other's ($(rank "$other"))" [ "$ours" -le "$(rank "$other")" ]
done
check "another Layer II decoder is installed to rank against" [ "${#others[@]}" -gt 0 ]
check "below mpegaudioparse, which decodebin puts first" [ "$ours" -lt "$(rank mpegaudioparse)" ]
for property in 'rate .*Default: 0, "full"' 'precision .*Default: 4, "reference"' 'output .*Default: 0, "stereo"' \
    'crc .*Default: 0, "verify"' 'deemphasis .*Default: 0, "auto"'; do
    check "property ${property%% *} (${property#*Default: })" \
        python3 -c "import sys, re; sys.exit(not re.search(r'\b$property', open(sys.argv[1]).read().replace('\n', ' ')))" \
        "$work/inspect.txt"
done
for nick in full half quarter integer floating mixed quick reference stereo mono left right verify ignore auto off; do
    check "the choice \"$nick\" is offered" grep -qE "\): $nick +- " "$work/inspect.txt"
done

# Parsed input against `quarvel decode` at the same settings: stream |
# element properties | decode options | the format downstream asks for
# (none: wavenc's first, S32LE). Every precision writes every format.
while IFS='|' read -r stream properties options format; do
    in=$QUARVEL_ROOT/$stream
    what="$(basename "$stream") ${properties:-defaults}${format:+ as $format}"
    # shellcheck disable=SC2086
    "$quarvel" decode -q $options "$in" "$work/want.wav"
    frames=$("$quarvel" info "$in" | sed -n 's/^ *frames *\([0-9]*\).*/\1/p')
    caps=()
    [ -n "$format" ] && caps=('!' "audio/x-raw,format=$format")
    rm -f "$work/got.wav"
    # shellcheck disable=SC2086
    launch -m filesrc location="$in" ! mpegaudioparse ! quarveldec $properties "${caps[@]}" ! wavenc ! \
        filesink location="$work/got.wav" > "$work/messages.txt" 2>&1 || cat "$work/messages.txt" >&2
    check "mpegaudioparse ! quarveldec, $what: the PCM of quarvel decode $options" same_pcm "$work/got.wav" "$work/want.wav"
    check "$what: the last counters message counts the $frames frames" \
        [ "$(counter frames-decoded "$work/messages.txt")" = "${frames:-none}" ]
done << 'TABLE'
samples/chord.mp2||--format s32|
samples/chord.mp2||--precision reference|S16LE
samples/chord.mp2|rate=half output=mono precision=integer|--rate half --output mono --precision integer|S16LE
samples/chord.mp2|rate=quarter output=right precision=quick|--rate quarter --output right --precision quick|S16LE
samples/chord.mp2||--format s24|S24LE
samples/chord.mp2|precision=integer output=mono|--precision integer --output mono --format s24|S24LE
samples/chord.mp2||--format f32|F32LE
samples/chord.mp2|precision=floating|--precision floating --format f32|F32LE
samples/chord.mp2|precision=mixed rate=half|--precision mixed --rate half --format s32|S32LE
tests/data/mpeg2_22k_stereo_64_padded.mp2||--format s32|
tests/data/mpeg1_48k_mono_48_crc.mp2|output=left precision=floating|--output left --precision floating|S16LE
tests/data/emphasis/mpeg1_48k_stereo_384_emphasis_j17.mp2||--format f32|F32LE
tests/data/emphasis/mpeg1_48k_stereo_384_emphasis_j17.mp2|deemphasis=off|--deemphasis off|S16LE
tests/data/conformance/l1-fl2.bit||--format s24|S24LE
tests/data/conformance/l1-fl5.bit|rate=half output=mono|--rate half --output mono|S16LE
TABLE
status=0
outcome "filesrc location=\"$sample\" ! mpegaudioparse ! quarveldec ! audio/x-raw,rate=48000 ! fakesink" \
    > "$work/refused.txt" 2>&1 || status=$?
check "output downstream refuses is an error (exit status $status)" [ "$status" = 1 ]
check "downstream's refusal stops the stream: not negotiated" grep -q "not-negotiated" "$work/refused.txt"

# A second stream after the first (a playlist) gets an output format of its own.
launch -v concat name=c ! quarveldec ! fakesink filesrc location="$sample" ! mpegaudioparse ! c. \
    filesrc location="$QUARVEL_ROOT/tests/data/mpeg2_16k_mono_32.mp2" ! mpegaudioparse ! c. > "$work/concat.txt" 2>&1 ||
    cat "$work/concat.txt" >&2
for format in 'rate=(int)44100, channels=(int)2' 'rate=(int)16000, channels=(int)1'; do
    check "two streams in turn: $format" grep -qF "quarveldec0.GstPad:src: caps = audio/x-raw, format=(string)S16LE, layout=(string)interleaved, $format" "$work/concat.txt"
done

# Unparsed input in odd-sized pieces, damage included: the same PCM as
# quarvel decode, and the counts of its warning in the last message; the
# concealment (expected.tsv) also in a message posted before the end.
for name in damaged_flip.mp2 damaged_junk.mp2 join_44k_then_22k.mp2; do
    concealed=$(awk -F'\t' -v n="$name" '$1 == n { print $5 }' "$data/expected.tsv")
    "$quarvel" decode --precision reference "$data/$name" "$work/want.wav" 2> "$work/warning.txt"
    skipped=$(grep -oE '[0-9]+ bytes skipped' "$work/warning.txt" | grep -oE '^[0-9]+' || echo 0)
    rm -f "$work/got.wav"
    launch -m filesrc location="$data/$name" blocksize=777 ! typefind ! quarveldec ! audio/x-raw,format=S16LE ! wavenc ! \
        filesink location="$work/got.wav" > "$work/messages.txt" 2>&1 || cat "$work/messages.txt" >&2
    check "$name unparsed: the PCM of quarvel decode" same_pcm "$work/got.wav" "$work/want.wav"
    check "$name: $skipped bytes skipped in the last message" [ "$(counter bytes-skipped "$work/messages.txt")" = "$skipped" ]
    if [ "$concealed" != - ]; then
        check "$name: $concealed frame(s) concealed in the last message" \
            [ "$(counter frames-concealed "$work/messages.txt")" = "$concealed" ]
    fi
    if [ "$concealed" != - ] && [ "$concealed" -gt 0 ]; then
        check "$name: the concealment is posted as it is counted, before the end" \
            [ "$(grep -c "frames-concealed=(guint64)$concealed" "$work/messages.txt")" -ge 2 ]
    fi
done

# Unparsed input whose first frame comes late: found wholly within the
# stream's first 32678 bytes (the 626-byte frame after 15759 or 32052 zero
# bytes), refused one byte later.
late_stream=$QUARVEL_ROOT/tests/data/mpeg1_44k_stereo_192_ffmpeg.mp2
"$quarvel" decode -q --precision reference "$late_stream" "$work/want.wav"
for zeros in 15759 32052 32053; do
    { head -c "$zeros" /dev/zero; cat "$late_stream"; } > "$work/late.mp2"
    rm -f "$work/got.wav"
    status=0
    outcome "filesrc location=\"$work/late.mp2\" blocksize=777 ! typefind ! quarveldec ! audio/x-raw,format=S16LE ! wavenc ! \
        filesink location=\"$work/got.wav\"" > "$work/late.txt" 2>&1 || status=$?
    if [ "$zeros" != 32053 ]; then
        check "$zeros zero bytes before the first frame, unparsed: the PCM of quarvel decode" \
            same_pcm "$work/got.wav" "$work/want.wav"
    else
        check "$zeros zero bytes before the first frame, unparsed: refused (exit status $status)" [ "$status" = 1 ]
        check "$zeros zero bytes before the first frame: the error says why" \
            grep -q "no MPEG audio frame found" "$work/late.txt"
    fi
done

# A stream of another layer forced onto the element: an error naming it.
status=0
outcome "filesrc location=\"$data/layer3.mp3\" ! audio/mpeg,mpegversion=1,layer=2,rate=44100,channels=2 ! \
    quarveldec ! fakesink" > "$work/refused.txt" 2>&1 || status=$?
check "Layer III refused (exit status $status)" [ "$status" = 1 ]
check "the error says why" grep -q "MPEG Layer III audio is not decoded" "$work/refused.txt"

# Behind mpegaudioparse, which drops damage before the element sees it and
# marks the frame after it: the gap is counted as skipped and its lost
# frames filled with silence, so that the PCM and the counts are those of
# quarvel decode on the whole stream (damage before the first frame aside,
# which the parser's start hides).
for name in damaged_flip.mp2 damaged_junk.mp2 damaged_cut.mp2; do
    "$quarvel" decode --precision reference "$data/$name" "$work/want.wav" 2> "$work/warning.txt"
    for count in 'frames decoded' 'lost frames concealed' 'bytes skipped'; do
        printf '%s\n' "$(grep -oE "[0-9]+ $count" "$work/warning.txt" | grep -oE '^[0-9]+' || echo 0)"
    done > "$work/counts.txt"
    { read -r decoded; read -r concealed; read -r skipped; } < "$work/counts.txt"
    rm -f "$work/got.wav"
    launch -m filesrc location="$data/$name" ! mpegaudioparse ! quarveldec ! audio/x-raw,format=S16LE ! wavenc ! \
        filesink location="$work/got.wav" > "$work/messages.txt" 2>&1 || cat "$work/messages.txt" >&2
    check "$name parsed: the PCM of quarvel decode, its timeline included" same_pcm "$work/got.wav" "$work/want.wav"
    check "$name parsed: $decoded decoded, $concealed concealed, $skipped bytes skipped in the last message" \
        [ "$(counter frames-decoded "$work/messages.txt") $(counter frames-concealed "$work/messages.txt") $(counter bytes-skipped "$work/messages.txt")" = "$decoded $concealed $skipped" ]
done

check "damaged_flip.mp2 parsed: the timestamps run on over the frame filled in, to the stream's length" \
    limited "$gi_python" - "$data/damaged_flip.mp2" << 'PY'
import sys
import gi
gi.require_version("Gst", "1.0")
from gi.repository import Gst

Gst.init(None)
pipeline = Gst.parse_launch("filesrc name=src ! mpegaudioparse ! quarveldec ! fakesink name=sink signal-handoffs=true")
pipeline.get_by_name("src").set_property("location", sys.argv[1])
times = []
pipeline.get_by_name("sink").connect("handoff", lambda sink, b, pad: times.append((b.pts, b.duration)))
pipeline.set_state(Gst.State.PLAYING)
pipeline.get_bus().timed_pop_filtered(60 * Gst.SECOND, Gst.MessageType.EOS | Gst.MessageType.ERROR)
pipeline.set_state(Gst.State.NULL)
jumps = [(a + d, b) for (a, d), (b, _) in zip(times, times[1:]) if abs(b - (a + d)) > Gst.MSECOND]
end = round((times[-1][0] + times[-1][1]) * 44100 / Gst.SECOND) if times else 0
if jumps or end != 115 * 1152:
    sys.exit(f"timestamps {jumps[:3]} jump; the last ends at sample {end}, not {115 * 1152}")
PY

# A frame lost before the element with the timestamps jumping over it (as
# after a demuxer's loss): one frame of silence in its place, and the
# frames before it and the length those of the whole decode.
"$quarvel" decode -q -f raw "$sample" "$work/whole.raw"
check "a frame lost upstream, the timestamps jumping: its slot silent, the stream's length kept" \
    limited "$gi_python" - "$sample" "$work/whole.raw" << 'PY'
import sys
import gi
gi.require_version("Gst", "1.0")
from gi.repository import Gst

Gst.init(None)
pipeline = Gst.parse_launch("filesrc name=src ! mpegaudioparse name=parse ! quarveldec ! "
                            "fakesink name=sink signal-handoffs=true sync=false")
pipeline.get_by_name("src").set_property("location", sys.argv[1])
lost, seen = 100, [0]
def drop(pad, info):
    seen[0] += 1
    return Gst.PadProbeReturn.DROP if seen[0] == lost + 1 else Gst.PadProbeReturn.OK
pipeline.get_by_name("parse").get_static_pad("src").add_probe(Gst.PadProbeType.BUFFER, drop)
chunks = []
pipeline.get_by_name("sink").connect("handoff", lambda sink, b, pad: chunks.append(b.extract_dup(0, b.get_size())))
messages = []
pipeline.set_state(Gst.State.PLAYING)
bus = pipeline.get_bus()
while True:
    message = bus.timed_pop_filtered(60 * Gst.SECOND, Gst.MessageType.EOS | Gst.MessageType.ERROR | Gst.MessageType.ELEMENT)
    if message is None or message.type != Gst.MessageType.ELEMENT:
        break
    messages.append(message.get_structure())
pipeline.set_state(Gst.State.NULL)
got, whole, frame = b"".join(chunks), open(sys.argv[2], "rb").read(), 1152 * 4
concealed = messages[-1].get_value("frames-concealed") if messages else None
if len(got) != len(whole) or got[:lost * frame] != whole[:lost * frame] or any(got[lost * frame:(lost + 1) * frame]):
    sys.exit(f"{len(got)} bytes for {len(whole)}: not the decode with frame {lost} silent")
if concealed != 1:
    sys.exit(f"{concealed} frames concealed in the last message")
PY

# A protected stream with one bit of one frame's bit allocation flipped
# (which no parser notices): crc=verify conceals and counts it, crc=ignore
# decodes it unchecked.
python3 - "$QUARVEL_ROOT/tests/data/mpeg1_48k_mono_48_crc.mp2" "$work/crc_damaged.mp2" << 'PY'
import sys
b = bytearray(open(sys.argv[1], "rb").read())
b[10 * 144 + 6] ^= 0x40  # frame 10 (144 bytes each): the first byte after header and CRC
open(sys.argv[2], "wb").write(b)
PY
while IFS='|' read -r crc errors concealed; do
    launch -m filesrc location="$work/crc_damaged.mp2" ! mpegaudioparse ! quarveldec crc="$crc" ! fakesink \
        > "$work/messages.txt" 2>&1 || cat "$work/messages.txt" >&2
    check "crc=$crc: $errors CRC error(s), $concealed frame(s) concealed in the last message" \
        [ "$(counter crc-errors "$work/messages.txt") $(counter frames-concealed "$work/messages.txt")" = "$errors $concealed" ]
done << 'TABLE'
verify|1|1
ignore|0|0
TABLE

# Every frame's CRC word wrong, as an encoder that writes them wrongly
# leaves it: nothing concealed, each frame counted as unchecked (verify only).
python3 - "$QUARVEL_ROOT/tests/data/mpeg1_48k_mono_48_crc.mp2" "$work/crc_all_wrong.mp2" << 'PY'
import sys
b = bytearray(open(sys.argv[1], "rb").read())
for at in range(0, len(b) - 143, 144):
    b[at + 5] ^= 0x01
open(sys.argv[2], "wb").write(b)
PY
all_frames=$(($(stat -c %s "$work/crc_all_wrong.mp2") / 144))
while IFS='|' read -r crc unchecked; do
    [ "$unchecked" = all ] && unchecked=$all_frames
    launch -m filesrc location="$work/crc_all_wrong.mp2" ! mpegaudioparse ! quarveldec crc="$crc" ! fakesink \
        > "$work/messages.txt" 2>&1 || cat "$work/messages.txt" >&2
    check "crc=$crc, every CRC wrong: $unchecked frame(s) unchecked, none concealed" \
        [ "$(counter crc-unchecked "$work/messages.txt") $(counter frames-concealed "$work/messages.txt")" = "$unchecked 0" ]
done << 'TABLE'
verify|all
ignore|0
TABLE

# Options changed while playing take effect at a frame: the PCM is a decode
# with the old options up to a frame and one with the new options from it
# on (with the history of the frames before it), the caps follow a change
# of channels, and parsed input changes within a frame of the buffer where
# the change came. input | properties | change | decode options before | after.
while IFS='|' read -r input properties change before after; do
    # shellcheck disable=SC2086
    "$quarvel" decode -q -f raw $before "$sample" "$work/before.raw"
    # shellcheck disable=SC2086
    "$quarvel" decode -q -f raw $after "$sample" "$work/after.raw"
    check "$input input, $properties, then $change while playing: the PCM of each from a frame on" \
        limited "$gi_python" - "$sample" "$input" "$properties" "$change" "$work/before.raw" "$work/after.raw" << 'PY'
import sys
import gi
gi.require_version("Gst", "1.0")
from gi.repository import Gst

sample, road, properties, change, before_path, after_path = sys.argv[1:]
Gst.init(None)
front = "mpegaudioparse" if road == "parsed" else "typefind"
pipeline = Gst.parse_launch(f"filesrc name=src blocksize=777 ! {front} ! quarveldec name=dec {properties} ! "
                            "fakesink name=sink signal-handoffs=true sync=false")
pipeline.get_by_name("src").set_property("location", sample)
dec = pipeline.get_by_name("dec")
name, value = change.split("=")
# The change comes before the input buffer that reaches beyond 100 frames
# of 626 bytes; `at` counts the buffers to it.
seen, at = [0], [0]
def probe(pad, info):
    if seen[0] < 100 * 626 <= seen[0] + info.get_buffer().get_size():
        at[0] = seen[0] // 626
        Gst.util_set_object_arg(dec, name, value)
    seen[0] += info.get_buffer().get_size()
    return Gst.PadProbeReturn.OK
dec.get_static_pad("sink").add_probe(Gst.PadProbeType.BUFFER, probe)
chunks = []
pipeline.get_by_name("sink").connect("handoff", lambda sink, b, pad: chunks.append(b.extract_dup(0, b.get_size())))
pipeline.set_state(Gst.State.PLAYING)
message = pipeline.get_bus().timed_pop_filtered(60 * Gst.SECOND, Gst.MessageType.EOS | Gst.MessageType.ERROR)
caps = dec.get_static_pad("src").get_current_caps()
pipeline.set_state(Gst.State.NULL)
if message is None or message.type != Gst.MessageType.EOS:
    sys.exit(f"no end of stream: {message.parse_error() if message else 'timeout'}")
got = b"".join(chunks)
old, new = open(before_path, "rb").read(), open(after_path, "rb").read()
frames = 230
old_frame, new_frame = len(old) // frames, len(new) // frames
splits = [j for j in range(1, frames) if got == old[:j * old_frame] + new[j * new_frame:]]
if not splits:
    sys.exit(f"{len(got)} bytes: no frame where the PCM turns from the first decode ({len(old)}) to the second ({len(new)})")
channels = caps.get_structure(0).get_value("channels")
if channels != new_frame // (1152 * 2):  # S16LE at the full rate
    sys.exit(f"the caps end with {channels} channel(s), the PCM has {new_frame // (1152 * 2)}")
if road == "parsed" and abs(splits[0] - at[0]) > 1:
    sys.exit(f"the change came before frame {at[0]} and took effect at frame {splits[0]}")
PY
done << 'TABLE'
parsed|precision=integer|precision=reference|--precision integer|--precision reference
parsed|output=stereo|output=mono|--output stereo|--output mono
parsed|output=left precision=quick|output=stereo|--output left --precision quick|--output stereo --precision quick
unparsed|precision=reference|precision=quick|--precision reference|--precision quick
unparsed|output=mono|output=stereo|--output mono|--output stereo
TABLE

# decodebin plugs what the ranks say: among equal ranks the first decoder by
# name, so not quarveldec while another Layer II decoder is installed,
# unless the user raises its rank; a dropped one is never plugged; marginal
# is enough where no other decoder is left. ranks | plugged.
"$quarvel" decode -q --precision reference "$sample" "$work/want.wav"
others_dropped=$(printf '%s:NONE,' "${others[@]}")
while IFS='|' read -r ranks wanted; do
    ranks=${ranks/OTHERS/${others_dropped%,}}
    [ "$wanted" = OTHER ] && wanted=${others[0]:-quarveldec}
    rm -f "$work/got.wav"
    GST_PLUGIN_FEATURE_RANK=$ranks launch -v filesrc location="$sample" ! decodebin ! audioconvert ! \
        audio/x-raw,format=S16LE ! wavenc ! filesink location="$work/got.wav" > "$work/decodebin.txt" 2>&1 || true
    # The element's name: its factory's and a number (after a dash when the factory's ends in a digit).
    plugged=$(sed -n 's|.*/GstDecodeBin:decodebin0/[^:]*:\([^.]*\)\.GstPad:src: caps = audio/x-raw.*|\1|p' \
        "$work/decodebin.txt" | head -n 1 | sed -E 's/-?0$//')
    check "GST_PLUGIN_FEATURE_RANK=${ranks:-(unset)}: decodebin plugs $wanted (plugged ${plugged:-none})" \
        [ "${plugged:-none}" = "$wanted" ]
    if [ "$wanted" = quarveldec ]; then
        check "GST_PLUGIN_FEATURE_RANK=${ranks:-(unset)}: the PCM of quarvel decode --precision reference" \
            same_pcm "$work/got.wav" "$work/want.wav"
    fi
done << 'TABLE'
|OTHER
quarveldec:MAX|quarveldec
OTHERS|quarveldec
quarveldec:NONE,OTHERS|none
TABLE
status=0
GST_PLUGIN_FEATURE_RANK=quarveldec:MAX launch -v playbin uri="file://$sample" audio-sink=fakesink \
    > "$work/playbin.txt" 2>&1 || status=$?
check "playbin with quarveldec raised plays to the end (exit status $status)" [ "$status" = 0 ]
check "playbin picks quarveldec" grep -q "/GstDecodeBin:decodebin0/QuarvelDec:quarveldec0" "$work/playbin.txt"
check "playbin plugs no other audio decoder" bash -c "! grep -qE 'avdec_|mpg123audiodec' '$work/playbin.txt'"

# A flushing seek restarts the decoder: from the second frame on, the PCM is
# the whole decode's at the new position.
"$quarvel" decode -q --precision integer -f raw "$sample" "$work/whole.raw"
check "after a seek: the whole decode's PCM from the position on" limited "$gi_python" - "$sample" "$work/whole.raw" << 'PY'
import sys
import gi
gi.require_version("Gst", "1.0")
from gi.repository import Gst

Gst.init(None)
pipeline = Gst.parse_launch("filesrc name=src ! mpegaudioparse ! quarveldec precision=integer ! "
                            "fakesink name=sink signal-handoffs=true sync=false")
pipeline.get_by_name("src").set_property("location", sys.argv[1])
buffers = []
def handoff(sink, buffer, pad):
    buffers.append((buffer.pts, buffer.extract_dup(0, buffer.get_size())))
pipeline.get_by_name("sink").connect("handoff", handoff)
bus = pipeline.get_bus()
def wait(kind):
    message = bus.timed_pop_filtered(20 * Gst.SECOND, kind | Gst.MessageType.ERROR)
    if message is None or message.type == Gst.MessageType.ERROR:
        pipeline.set_state(Gst.State.NULL)
        sys.exit(f"no {kind}: {message.parse_error() if message else 'timeout'}")
pipeline.set_state(Gst.State.PAUSED)
wait(Gst.MessageType.ASYNC_DONE)
del buffers[:]
if not pipeline.seek_simple(Gst.Format.TIME, Gst.SeekFlags.FLUSH | Gst.SeekFlags.KEY_UNIT, 3 * Gst.SECOND):
    sys.exit("the seek was refused")
wait(Gst.MessageType.ASYNC_DONE)
pipeline.set_state(Gst.State.PLAYING)
wait(Gst.MessageType.EOS)
pipeline.set_state(Gst.State.NULL)

whole = open(sys.argv[2], "rb").read()
rate, unit, frame = 44100, 4, 1152
start = round(buffers[0][0] * rate / Gst.SECOND)
got = b"".join(data for _, data in buffers)
if abs(start - 3 * rate) > frame:
    sys.exit(f"the first buffer after the seek is at sample {start}")
if len(got) != len(whole) - start * unit:
    sys.exit(f"{len(got)} bytes after the seek, {len(whole) - start * unit} wanted from sample {start}")
steady = (-(-start // frame) + 1) * frame  # the second frame after the restart
if got[(steady - start) * unit:] != whole[steady * unit:]:
    sys.exit(f"the PCM from sample {steady} differs")
PY

checks_done "gstreamer element"
