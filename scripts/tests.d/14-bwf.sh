#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Broadcast WAV in, WAV out: a BWF file carrying MPEG audio, written by
# ffmpeg with its bext, converted singly and in the batch mode. The output
# carries bext (time reference in equals out, scaled at half rate; the
# originator fields kept; the coding history's lines and one for the
# conversion) and LIST/INFO, as ffprobe reads them back; an MP2 stream's
# ID3 tags become LIST/INFO; --no-metadata drops them and leaves the PCM as
# it was; a FLAC output gets the text and the time reference as Vorbis
# comments; a bext whose size lies is passed over with a warning; -r takes
# the BWF and leaves a PCM WAV alone.
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
source "$(dirname "$0")/../lib/checks.sh"

require_tools ffmpeg ffprobe python3
build=${QUARVEL_BUILD:-$QUARVEL_ROOT/build/release}
cmake --build "$build" -j "$JOBS" --target quarvel_cli >/dev/null
quarvel=$build/quarvel
stream=$QUARVEL_ROOT/tests/data/mpeg1_48k_stereo_384.mp2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

history='A=MPEG1L2,F=48000,B=384,M=stereo,T=studio encoder'
ffmpeg -v error -i "$stream" -c:a copy -f wav -write_bext 1 -metadata time_reference=123456 \
    -metadata originator="Studio A" -metadata originator_reference=REF-42 -metadata coding_history="$history" \
    -metadata title="Morning news" "$work/in.bwf"

# tag FILE NAME: a tag as ffprobe reads it from the file.
tag() { ffprobe -v error -show_entries "format_tags=$2" -of default=nw=1:nk=1 "$1"; }
# chunks FILE: the ids of the file's chunks, in order.
chunks() {
    python3 - "$1" <<'PY'
import struct, sys
b = open(sys.argv[1], "rb").read()
at, ids = 12, []
while at + 8 <= len(b):
    cid, size = b[at:at + 4].decode("latin-1"), struct.unpack_from("<I", b, at + 4)[0]
    ids.append(cid)
    if cid == "data": break
    at += 8 + size + (size & 1)
print(" ".join(ids))
PY
}

check "ffmpeg wrote MPEG audio in the BWF" [ "$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$work/in.bwf")" = mp2 ]
check "ffmpeg wrote its time reference" [ "$(tag "$work/in.bwf" time_reference)" = 123456 ]

"$quarvel" decode -q "$work/in.bwf" "$work/out.wav"
check "the output's chunks: fmt, bext, LIST, data" [ "$(chunks "$work/out.wav")" = "fmt  bext LIST data" ]
check "bext time reference in equals out" [ "$(tag "$work/out.wav" time_reference)" = 123456 ]
check "the originator is kept" [ "$(tag "$work/out.wav" encoded_by)" = "Studio A" ]
check "the originator reference is kept" [ "$(tag "$work/out.wav" originator_reference)" = REF-42 ]
check "the LIST/INFO title is kept" [ "$(tag "$work/out.wav" title)" = "Morning news" ]
coding=$(tag "$work/out.wav" coding_history | tr -d '\r')
check "the coding history: the input's line, then this conversion's" \
    [ "$coding" = "$history"$'\n'"A=PCM,F=48000,W=16,M=stereo,T=quarvel $("$quarvel" --version | sed -n '1s/^quarvel //p')" ]

"$quarvel" decode -q --rate half "$work/in.bwf" "$work/half.wav"
check "at half rate the time reference halves (samples at the output's rate)" \
    [ "$(tag "$work/half.wav" time_reference)" = 61728 ]
check "at half rate the history says F=24000" grep -q "A=PCM,F=24000,W=16" <(tag "$work/half.wav" coding_history)

"$quarvel" decode -q --no-metadata "$work/in.bwf" "$work/plain.wav"
check "--no-metadata: fmt and data alone" [ "$(chunks "$work/plain.wav")" = "fmt  data" ]
check "the PCM is the same with and without the metadata" \
    cmp <(ffmpeg -v error -i "$work/out.wav" -f s16le -) <(ffmpeg -v error -i "$work/plain.wav" -f s16le -)
cat "$work/in.bwf" | "$quarvel" decode -q - - > "$work/piped.wav"
check "from a pipe to a pipe the chunks are carried too" [ "$(chunks "$work/piped.wav")" = "fmt  bext LIST data" ]
check "with the same bext" [ "$(tag "$work/piped.wav" coding_history)" = "$(tag "$work/out.wav" coding_history)" ]

if "$quarvel" decode -q --rate half "$work/in.bwf" "$work/half.flac" 2> /dev/null; then
    check "a FLAC output has the time reference at its rate as a Vorbis comment" \
        [ "$(tag "$work/half.flac" time_reference)" = 61728 ]
    check "and the title" [ "$(tag "$work/half.flac" title)" = "Morning news" ]
    "$quarvel" decode -q --no-metadata "$work/in.bwf" "$work/plain.flac"
    check "--no-metadata: a FLAC output without them" [ -z "$(tag "$work/plain.flac" title)" ]
else
    skip_part "this build writes no FLAC"
fi

# An MP2 stream with an ID3v2 tag before it and an ID3v1 tag after it: the
# WAV output's LIST/INFO has ID3v2's fields, and ID3v1's where ID3v2 has none.
python3 - "$stream" "$work/tagged.mp2" <<'PY'
import struct, sys
def frame(name, text):
    data = b"\x03" + text.encode()
    return name + struct.pack(">I", len(data)) + b"\0\0" + data
body = frame(b"TIT2", "Évening news") + frame(b"TPE1", "Desk 2") + frame(b"TDRC", "2026")
size = bytes((len(body) >> s) & 0x7F for s in (21, 14, 7, 0))
v1 = b"TAG" + b"v1 title".ljust(30) + b"v1 artist".ljust(30) + b"v1 album".ljust(30) + b"1999" + bytes(31)
open(sys.argv[2], "wb").write(b"ID3\x04\0\0" + size + body + open(sys.argv[1], "rb").read() + v1)
PY
"$quarvel" decode -q "$work/tagged.mp2" "$work/tagged.wav"
check "ID3 tags become LIST/INFO" [ "$(chunks "$work/tagged.wav")" = "fmt  LIST data" ]
check "with ID3v2's title, artist and date" [ "$(tag "$work/tagged.wav" title)|$(tag "$work/tagged.wav" artist)|$(tag "$work/tagged.wav" date)" = "Évening news|Desk 2|2026" ]
check "and ID3v1's album" [ "$(tag "$work/tagged.wav" album)" = "v1 album" ]

# A bext that lies about its size: one past the end of the file, which the
# library passes over as damage to find the frames behind it, and one too
# short for its fields, which the library steps over.
python3 - "$work/in.bwf" "$work" <<'PY'
import struct, sys
b = open(sys.argv[1], "rb").read()
at = b.index(b"bext")
size = struct.unpack_from("<I", b, at + 4)[0]
past = bytearray(b)
struct.pack_into("<I", past, at + 4, 0x7FFFFFF0)
open(sys.argv[2] + "/past.bwf", "wb").write(past)
short = b[:at] + b"bext" + struct.pack("<I", 100) + bytes(100) + b[at + 8 + size + (size & 1):]
short = short[:4] + struct.pack("<I", len(short) - 8) + short[8:]
open(sys.argv[2] + "/short.bwf", "wb").write(short)
PY
status=0
"$quarvel" decode -q "$work/past.bwf" "$work/past.wav" 2> "$work/past.txt" || status=$?
check "a bext past the end of the file is warned about" \
    grep -q "warning: bext chunk at byte [0-9]* states 2147483632 bytes, past the end of the file" "$work/past.txt"
check "and never copied" [ "$status" = 0 ] && ! grep -q bext <(chunks "$work/past.wav")
check "and the PCM behind it is decoded all the same" \
    cmp <(ffmpeg -v error -i "$work/past.wav" -f s16le -) <(ffmpeg -v error -i "$work/plain.wav" -f s16le -)
"$quarvel" decode -q "$work/short.bwf" "$work/short.wav" 2> "$work/short.txt"
check "a bext too short for its fields is warned about" grep -q "warning: bext chunk of 100 bytes is shorter" "$work/short.txt"
check "and not copied; the LIST after it is" [ "$(chunks "$work/short.wav")" = "fmt  LIST data" ]
check "and the PCM is decoded all the same" \
    cmp <(ffmpeg -v error -i "$work/short.wav" -f s16le -) <(ffmpeg -v error -i "$work/plain.wav" -f s16le -)

# The batch mode: -r takes .bwf and .wav holding MPEG audio, not PCM WAVs.
mkdir -p "$work/tree/a"
cp "$work/in.bwf" "$work/tree/a/news.bwf"
cp "$work/in.bwf" "$work/tree/mpeg-inside.wav"
cp "$work/plain.wav" "$work/tree/a/pcm.wav"
QUARVEL_MIN_PIECE_FRAMES=8 "$quarvel" decode -j 3 -r -o "$work/batch" "$work/tree" 2> "$work/batch.txt"
check "-r converted the BWF and the WAV holding MPEG audio" [ -f "$work/batch/a/news.wav" ] && [ -f "$work/batch/mpeg-inside.wav" ]
check "-r left the PCM WAV alone" [ ! -e "$work/batch/a/pcm.wav" ]
check "the summary counts and names it" grep -q "1 PCM WAV file left alone .*tree/a/pcm.wav" "$work/batch.txt"
check "the batch output, decoded in pieces, equals the single one" cmp "$work/batch/a/news.wav" "$work/out.wav"
QUARVEL_MIN_PIECE_FRAMES=8 "$quarvel" decode -q -r --no-metadata -o "$work/batch" "$work/tree" 2> "$work/again.txt"
check "--no-metadata converts the recorded outputs again" grep -q "is converted again" "$work/again.txt"
check "and they carry nothing over" cmp "$work/batch/a/news.wav" "$work/plain.wav"

checks_done bwf
