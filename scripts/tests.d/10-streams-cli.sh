#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# `quarvel decode` as a user runs it: files, standard input and output, the
# settings file, failures (message, exit status, no output file left).
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
source "$(dirname "$0")/../lib/checks.sh"

quarvel=$QUARVEL_BUILD/quarvel
sample=$QUARVEL_ROOT/samples/chord.mp2
mono=$QUARVEL_ROOT/tests/data/mpeg1_48k_mono_48_crc.mp2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# wav FILE FIELD: channels, rate, riff, data (header values) or bytes (file size)
wav() {
    python3 - "$1" "$2" <<'PY'
import struct, sys, os
b = open(sys.argv[1], "rb").read(44)
f = {"riff": struct.unpack_from("<I", b, 4)[0], "channels": struct.unpack_from("<H", b, 22)[0],
     "rate": struct.unpack_from("<I", b, 24)[0], "data": struct.unpack_from("<I", b, 40)[0],
     "bytes": os.path.getsize(sys.argv[1])}
print(f[sys.argv[2]])
PY
}

# The sample: 230 frames of 44.1 kHz stereo.
"$quarvel" decode -q "$sample" "$work/full.wav"
check "full-rate stereo size" [ "$(wav "$work/full.wav" bytes)" = $((44 + 230 * 4608)) ]
check "full-rate header data size" [ "$(wav "$work/full.wav" data)" = $((230 * 4608)) ]
check "full-rate channels and rate" [ "$(wav "$work/full.wav" channels)/$(wav "$work/full.wav" rate)" = 2/44100 ]

"$quarvel" decode -q --rate HALF --output mono "$sample" "$work/half.wav"
check "--rate HALF --output mono" [ "$(wav "$work/half.wav" channels)/$(wav "$work/half.wav" rate)/$(wav "$work/half.wav" bytes)" = "1/22050/$((44 + 230 * 1152))" ]
"$quarvel" decode -q --rate 2 --precision 3 --output 3 "$sample" "$work/numbers.wav"
check "settings as numbers" [ "$(wav "$work/numbers.wav" rate)/$(wav "$work/numbers.wav" bytes)" = "11025/$((44 + 230 * 576))" ]
"$quarvel" decode -q "$mono" "$work/mono.wav"
check "a single-channel stream gives one channel" [ "$(wav "$work/mono.wav" channels)" = 1 ]

# Standard input and output.
"$quarvel" decode -q - "$work/stdin.wav" < <(cat "$sample")
check "standard input (a pipe)" cmp -s "$work/full.wav" "$work/stdin.wav"
"$quarvel" decode -q - "$work/stdin_file.wav" < "$sample"
check "standard input (a file)" cmp -s "$work/full.wav" "$work/stdin_file.wav"
"$quarvel" decode -q "$sample" - | cat > "$work/stdout.wav"
check "standard output keeps the PCM" cmp -s <(tail -c +45 "$work/full.wav") <(tail -c +45 "$work/stdout.wav")
# Through a pipe the sizes are not known when the header goes out: the
# placeholder readers take for "to the end".
check "a pipe's header: RIFF size unknown" [ "$(wav "$work/stdout.wav" riff)" = 4294967295 ]
check "a pipe's header: data size unknown" [ "$(wav "$work/stdout.wav" data)" = 4294967295 ]
check "a pipe's header: otherwise the file's" cmp -s <(head -c 4 "$work/full.wav"; tail -c +9 "$work/full.wav" | head -c 32) \
    <(head -c 4 "$work/stdout.wav"; tail -c +9 "$work/stdout.wav" | head -c 32)

# Streaming: the first frames written into a pipe that stays open come out
# as header and PCM before the writer goes on; then the rest, in small
# pieces, completes the same output as the file's. The poll timeout only
# bounds a failure.
streamed() {
    python3 - "$quarvel" "$sample" "$work/stdout.wav" <<'PY'
import os, random, select, subprocess, sys, threading, time
quarvel, sample, whole = sys.argv[1:4]
data, want = open(sample, "rb").read(), open(whole, "rb").read()
p = subprocess.Popen([quarvel, "decode", "-q", "-", "-"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
# Four frames of 627 bytes and the next header: three frames are confirmed.
p.stdin.write(data[:4 * 627 + 4])
p.stdin.flush()
got, first = b"", 44 + 3 * 4608
deadline = time.monotonic() + 30
while len(got) < first and time.monotonic() < deadline:
    if select.select([p.stdout], [], [], 1)[0]:
        chunk = os.read(p.stdout.fileno(), 1 << 16)
        if not chunk:
            break
        got += chunk
if len(got) < first or got != want[: len(got)]:
    print(f"before the writer went on: {len(got)} bytes, wanted {first} of the file's output", file=sys.stderr)
    sys.exit(1)
# The rest in small pieces, read meanwhile (the PCM outgrows a pipe's buffer).
tail = []
reader = threading.Thread(target=lambda: tail.append(p.stdout.read()))
reader.start()
rest, rng = data[4 * 627 + 4 :], random.Random(5)
while rest:
    n = rng.randint(1, 900)
    p.stdin.write(rest[:n])
    p.stdin.flush()
    rest = rest[n:]
p.stdin.close()
reader.join()
sys.exit(0 if p.wait() == 0 and got + tail[0] == want else 1)
PY
}
check "streaming: the first frames' PCM leaves while the pipe stays open, the whole equals the file's" streamed

# A named pipe and a device are read as they come; input without frames
# ends within the bytes a decoder looks at, and nothing is written.
mkfifo "$work/fifo.mp2"
cat "$sample" > "$work/fifo.mp2" &
"$quarvel" decode -q "$work/fifo.mp2" "$work/fifo.wav"
wait
check "a named pipe as IN" cmp -s "$work/full.wav" "$work/fifo.wav"
status=0
timeout 60 "$quarvel" decode -q /dev/zero "$work/zero.wav" 2> "$work/err.txt" || status=$?
check "/dev/zero: exit status 1" [ "$status" = 1 ]
check "/dev/zero: no frame found, once, as info says it" grep -qx "quarvel: /dev/zero: no MPEG audio frame found" "$work/err.txt"
check "/dev/zero: one message" [ "$(wc -l < "$work/err.txt")" = 1 ]
check "/dev/zero: no output file" [ ! -e "$work/zero.wav" ]
zero_out=$(set +o pipefail; timeout 60 cat /dev/zero | timeout 60 "$quarvel" decode -q - - 2> /dev/null | wc -c)
check "endless zeros through pipes: nothing written, an end" [ "$zero_out" = 0 ]
# Through DECODEFILETOFILE (Integer unless told otherwise): the command's PCM
# at that precision.
"$quarvel" decode -q --precision integer "$sample" "$work/integer.wav"
"$quarvel" decode -q --via-decodefiletofile "$sample" - | cat > "$work/stdout_export.wav"
check "--via-decodefiletofile: the same PCM" cmp -s <(tail -c +45 "$work/integer.wav") <(tail -c +45 "$work/stdout_export.wav")
check "--via-decodefiletofile: a pipe's header holds the estimate" [ "$(wav "$work/stdout_export.wav" data)" = $((230 * 4608)) ]
"$quarvel" decode -q --via-decodefiletofile - "$work/stdin_export.wav" < "$sample"
check "--via-decodefiletofile: standard input (a file)" cmp -s "$work/integer.wav" "$work/stdin_export.wav"
status=0
"$quarvel" decode -q --via-decodefiletofile - "$work/pipe_export.wav" < <(cat "$sample") 2> "$work/err.txt" || status=$?
check "--via-decodefiletofile: a pipe is refused" [ "$status" = 1 ]
check "--via-decodefiletofile: a pipe is refused, saying why" grep -qx \
    "quarvel: (standard input): Input cannot seek: DECODEFILETOFILE reads files, not pipes or devices." "$work/err.txt"

# info on a pipe: walked as it is read, in bounded memory, with the file's
# facts; the playback estimate measures files only and is said to be unknown.
"$quarvel" info --json "$sample" > "$work/info-file.json"
cat "$sample" | "$quarvel" info --json - > "$work/info-pipe.json"
same_facts() {
    python3 - "$work/info-file.json" "$work/info-pipe.json" <<'PY'
import json, sys
f, p = (json.load(open(n)) for n in sys.argv[1:3])
sys.exit(not (p.pop("estimated_duration") is None and f.pop("estimated_duration") is not None
              and p.pop("filename") == "-" and f.pop("filename") and f == p))
PY
}
check "info -: a pipe gives the file's facts, the estimate unknown" same_facts
bounded() {
    # The peak resident memory, by /usr/bin/time, of 58 MB walked through a pipe.
    for _ in $(seq 400); do cat "$sample"; done |
        /usr/bin/time -f %M -o "$work/peak.txt" "$quarvel" info --json - > "$work/big.json"
    grep -q '"nb_frames":92000' "$work/big.json" && [ "$(tail -n 1 "$work/peak.txt")" -lt 16384 ]
}
check "info -: 58 MB through a pipe in bounded memory" bounded
status=0
timeout 60 "$quarvel" info /dev/zero > /dev/null 2> "$work/err.txt" || status=$?
check "info /dev/zero: refused (exit status 1), not endless" [ "$status" = 1 ]

# A first frame after bytes that are no frame, wholly within the stream's
# first 32678 bytes, is found on every road of the command; one byte later
# it is refused on each. The stream's first frame is 626 bytes: 32052 zeros
# put its end at the bound.
late_stream=$QUARVEL_ROOT/tests/data/mpeg1_44k_stereo_192_ffmpeg.mp2
"$quarvel" decode -q "$late_stream" "$work/late-plain.wav"
"$quarvel" decode -q --via-decodefiletofile --precision integer "$late_stream" "$work/late-plain-export.wav"
"$quarvel" info --json "$late_stream" | grep -o '"nb_frames":[0-9]*' > "$work/late-plain.frames"
late_road() {  # late_road ROAD FILE: 0 when the road decodes FILE as the plain stream
    local in=$2 out=$work/late-out.wav
    case $1 in
    file) "$quarvel" decode -q "$in" "$out" 2>/dev/null && cmp -s "$work/late-plain.wav" "$out" ;;
    pipe) cat "$in" | "$quarvel" decode -q - - 2>/dev/null | tail -c +45 > "$out" &&
        cmp -s <(tail -c +45 "$work/late-plain.wav") "$out" ;;
    export) "$quarvel" decode -q --via-decodefiletofile --precision integer "$in" "$out" 2>/dev/null &&
        cmp -s "$work/late-plain-export.wav" "$out" ;;
    batch) "$quarvel" decode -q --force -o "$work/late-dir" "$in" 2>/dev/null &&
        cmp -s "$work/late-plain.wav" "$work/late-dir/$(basename "$in" .mp2).wav" ;;
    info) "$quarvel" info --json "$in" 2>/dev/null | grep -qF "$(cat "$work/late-plain.frames")" ;;
    info-pipe) cat "$in" | "$quarvel" info --json - 2>/dev/null | grep -qF "$(cat "$work/late-plain.frames")" ;;
    # From 1 s into the 1.5 s stream: a stream whose duration is not known cannot start there.
    play) QUARVEL_AUDIO=simulated "$quarvel" play --start 1 "$in" </dev/null >/dev/null 2>&1 ;;
    # From a pipe, played as it arrives (no --start there): to its end in real time.
    play-pipe) cat "$in" | QUARVEL_AUDIO=simulated "$quarvel" play - >/dev/null 2>&1 ;;
    esac
}
for lead in 15759:found 32052:found 32053:refused; do
    zeros=${lead%:*}
    { head -c "$zeros" /dev/zero; cat "$late_stream"; } > "$work/late.mp2"
    for road in file pipe export batch info info-pipe play play-pipe; do
        status=0
        late_road $road "$work/late.mp2" || status=$?
        if [ "${lead#*:}" = found ]; then
            check "$zeros zero bytes before the first frame: $road finds it" [ "$status" = 0 ]
        else
            check "$zeros zero bytes before the first frame: $road refuses it" [ "$status" != 0 ]
        fi
    done
done

# RF64 past the RIFF limit (lowered for the test): from a file, as the
# estimate foresees; from a pipe, whose length nothing foresees, the PCM
# moves to make room for the ds64 chunk.
for from in file pipe; do
    if [ $from = file ]; then
        QUARVEL_RF64_THRESHOLD=500000 "$quarvel" decode -q "$sample" "$work/rf64-$from.wav"
    else
        QUARVEL_RF64_THRESHOLD=500000 "$quarvel" decode -q - "$work/rf64-$from.wav" < <(cat "$sample")
    fi
    check "RF64 from a $from" [ "$(head -c 4 "$work/rf64-$from.wav")" = RF64 ]
    check "RF64 from a $from: the same PCM" cmp -s <(tail -c $((230 * 4608)) "$work/rf64-$from.wav") \
        <(tail -c +45 "$work/full.wav")
    check "RF64 from a $from: ds64 sizes" python3 - "$work/rf64-$from.wav" <<'PY'
import struct, sys
b = open(sys.argv[1], "rb").read()
riff, data, frames = struct.unpack_from("<QQQ", b, 20)
sys.exit(not (b[12:16] == b"ds64" and riff == len(b) - 8 and data == 230 * 4608 and frames == 230 * 1152))
PY
done

# Standard output redirected to a file can be rewritten: the real sizes.
head -c 100000 "$sample" > "$work/cut.mp2"
"$quarvel" decode -q "$work/cut.mp2" - > "$work/redirected.wav"
check "redirected output: the data size is what was written" \
    [ "$(wav "$work/redirected.wav" data)" = $(($(wav "$work/redirected.wav" bytes) - 44)) ]

# The settings file.
printf '[Decode]\nnr=2\nnt=3\nnc=1\n' > "$work/QUARVEL.INI"
QUARVEL_INI=$work/QUARVEL.INI "$quarvel" decode -q --settings "$sample" "$work/settings.wav"
check "--settings takes the settings file" [ "$(wav "$work/settings.wav" channels)/$(wav "$work/settings.wav" rate)" = 1/11025 ]
QUARVEL_INI=$work/QUARVEL.INI "$quarvel" decode -q --settings --output stereo "$sample" "$work/override.wav"
check "options override the settings file" [ "$(wav "$work/override.wav" channels)" = 2 ]

# What it says about the conversion.
"$quarvel" decode "$sample" "$work/told.wav" 2> "$work/told.txt"
check "describes stream and settings" grep -q "MPEG-1 Layer II, 44100 Hz, 192 kbit/s" "$work/told.txt"
check "describes the output" grep -q "Full rate, Reference precision, Stereo output .*16-bit PCM" "$work/told.txt"

"$quarvel" decode --help > "$work/help.txt"
check "--help teaches with examples" grep -q "quarvel decode --rate half --output mono" "$work/help.txt"

# Failures: a message on standard error, exit status 1 (an output that
# cannot be written: 4), no output file.
head -c 5000 /dev/urandom | tr -d '\377' > "$work/noise.bin"
status=0
"$quarvel" decode -q "$work/noise.bin" "$work/none.wav" 2> "$work/err.txt" || status=$?
check "not a stream: exit status 1" [ "$status" = 1 ]
check "not a stream: no frame found" grep -qx "quarvel: $work/noise.bin: no MPEG audio frame found" "$work/err.txt"
check "not a stream: no output file" [ ! -e "$work/none.wav" ]
check "not a stream: no temporary file left" [ -z "$(find "$work" -name '.*quarvel-*')" ]
cp "$work/full.wav" "$work/keep.wav"
"$quarvel" decode -q "$work/noise.bin" "$work/keep.wav" 2>/dev/null || true
check "a failed conversion leaves an existing file alone" cmp -s "$work/full.wav" "$work/keep.wav"
if [ -w /dev/full ]; then
    status=0
    "$quarvel" decode -q "$sample" /dev/full 2> "$work/err.txt" || status=$?
    check "/dev/full: Write error." grep -qx "quarvel: /dev/full: Write error." "$work/err.txt"
    check "/dev/full: exit status 4" [ "$status" = 4 ]
else
    skip_part "/dev/full cannot be written: no full-disk check"
fi
status=0
"$quarvel" decode -q "$work/missing.mp2" "$work/x.wav" 2> "$work/err.txt" || status=$?
check "missing input" grep -q "missing.mp2: cannot open" "$work/err.txt"
check "missing input: non-zero exit" [ "$status" != 0 ]
status=0
"$quarvel" decode --rate double "$sample" "$work/x.wav" 2> "$work/err.txt" || status=$?
check "a wrong setting is a usage error" [ "$status" != 0 ]
check "a wrong setting names the accepted values" grep -q "Full, Half, Quarter" "$work/err.txt"
status=0
"$quarvel" decode -q "$sample" "$sample" 2> "$work/err.txt" || status=$?
check "refuses to overwrite its input" [ "$status" = 1 ]
check "the input is left as it was" cmp -s "$sample" <(git -C "$QUARVEL_ROOT" show HEAD:samples/chord.mp2 2>/dev/null || cat "$sample")
# However OUT names the input (a link, a descriptor, standard output on the
# input's file, also with the input on standard input), it is refused and
# the input left whole.
cp "$sample" "$work/self.mp2"
ln "$work/self.mp2" "$work/self-hard.mp2"
ln -s self.mp2 "$work/self-soft.mp2"
self_decode() {
    case $1 in
    hard) "$quarvel" decode -q "$work/self.mp2" "$work/self-hard.mp2" ;;
    soft) "$quarvel" decode -q "$work/self.mp2" "$work/self-soft.mp2" ;;
    fd) "$quarvel" decode -q "$work/self.mp2" /dev/fd/3 3<>"$work/self.mp2" ;;
    stdout) "$quarvel" decode -q "$work/self.mp2" - 1<>"$work/self.mp2" ;;
    both) "$quarvel" decode -q - - <"$work/self.mp2" 1<>"$work/self.mp2" ;;
    export) "$quarvel" decode -q --via-decodefiletofile --precision integer - - <"$work/self.mp2" 1<>"$work/self.mp2" ;;
    esac
}
for way in hard soft fd stdout both export; do
    status=0
    self_decode $way 2>"$work/err.txt" || status=$?
    check "OUT is IN ($way): refused" [ "$status" = 1 ]
    check "OUT is IN ($way): said so" grep -q ": is the input file$" "$work/err.txt"
    check "OUT is IN ($way): the input left whole" cmp -s "$sample" "$work/self.mp2"
done

# The output file: it is replaced by a rename, keeps an existing file's
# permission bits, and a write-protected one needs --force.
mode() { stat -c %a "$1"; }
for bits in 600 640 755; do
    cp "$work/full.wav" "$work/mode.wav"
    chmod "$bits" "$work/mode.wav"
    "$quarvel" decode -q --rate half "$sample" "$work/mode.wav"
    check "an existing $bits file keeps its bits" [ "$(mode "$work/mode.wav")" = "$bits" ]
    check "an existing $bits file is replaced" [ "$(wav "$work/mode.wav" rate)" = 22050 ]
done
cp "$work/full.wav" "$work/locked.wav"
chmod 444 "$work/locked.wav"
status=0
"$quarvel" decode -q --rate half "$sample" "$work/locked.wav" 2> "$work/err.txt" || status=$?
check "a write-protected OUT is refused (status 4)" [ "$status" = 4 ]
check "the refusal names --force" grep -q "locked.wav: is write-protected; use --force" "$work/err.txt"
check "a refused OUT is left alone" cmp -s "$work/full.wav" "$work/locked.wav"
"$quarvel" decode -q --force --rate half "$sample" "$work/locked.wav"
check "--force replaces it" [ "$(wav "$work/locked.wav" rate)" = 22050 ]
check "--force keeps its bits" [ "$(mode "$work/locked.wav")" = 444 ]
if [ "$(id -u)" = 0 ] && command -v setpriv > /dev/null; then
    # A file another user owns, in a directory this user may write: not
    # writable for this user, so refused; nobody's own file is replaced.
    as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
    chmod 711 "$work"
    mkdir -m 777 "$work/shared"
    cp "$work/full.wav" "$work/shared/roots.wav"
    chmod 644 "$work/shared/roots.wav"
    status=0
    # The checkout may lie where that user cannot reach: the command and the
    # stream go along.
    cp "$quarvel" "$sample" "$work/shared/"
    chmod 755 "$work/shared/quarvel"
    chmod 644 "$work/shared/chord.mp2"
    as_nobody "$work/shared/quarvel" decode -q "$work/shared/chord.mp2" "$work/shared/roots.wav" 2> /dev/null || status=$?
    check "another user's file is refused (status 4)" [ "$status" = 4 ]
    as_nobody "$work/shared/quarvel" decode -q "$work/shared/chord.mp2" "$work/shared/own.wav"
    check "a user's own new file is written" [ "$(stat -c %u "$work/shared/own.wav")" = 65534 ]
fi

# Links: other hard links keep the old contents; a symbolic link at OUT is
# replaced by the file, and the file it pointed to is left alone.
cp "$work/full.wav" "$work/linked.wav"
ln "$work/linked.wav" "$work/other-name.wav"
"$quarvel" decode -q --rate half "$sample" "$work/linked.wav"
check "a hard link keeps the old contents" cmp -s "$work/full.wav" "$work/other-name.wav"
echo "not audio" > "$work/pointed-to.txt"
ln -s pointed-to.txt "$work/symlink.wav"
"$quarvel" decode -q "$sample" "$work/symlink.wav"
check "a symbolic link at OUT is replaced by a file" [ -f "$work/symlink.wav" -a ! -L "$work/symlink.wav" ]
check "the file it pointed to is left alone" [ "$(cat "$work/pointed-to.txt")" = "not audio" ]
ln -s nowhere.wav "$work/dangling.wav"
"$quarvel" decode -q "$sample" "$work/dangling.wav"
check "a dangling link is replaced, nothing made where it pointed" [ -f "$work/dangling.wav" -a ! -e "$work/nowhere.wav" ]
# Names of open files stand for those files (/dev/fd/N rather than /dev/stdout
# here: a fault then fails to create a file in /proc instead of replacing a
# link in /dev).
echo "longer than nothing" > "$work/through-fd.wav"
"$quarvel" decode -q "$sample" /dev/fd/1 > "$work/through-fd.wav"
check "/dev/fd/1 writes standard output's file" [ "$(wav "$work/through-fd.wav" bytes)" = $((44 + 230 * 4608)) ]
check "/dev/fd/1 gets the real sizes" [ "$(wav "$work/through-fd.wav" data)" = $((230 * 4608)) ]
"$quarvel" decode -q "$sample" /dev/fd/1 | cat > "$work/through-pipe.wav"
check "/dev/fd/1 writes into a pipe" cmp -s <(tail -c +45 "$work/full.wav") <(tail -c +45 "$work/through-pipe.wav")
MANWIDTH=2000 man -E UTF-8 -l "$QUARVEL_ROOT/man/quarvel.1" > "$work/man.txt" 2> /dev/null || true
check "the manual page says what happens to links" grep -q "symbolic link at OUT is replaced" "$work/man.txt"

# Temporaries: a conversion killed outright leaves one of our naming; the
# next conversion of that output removes it at once, others of ours in the
# directory go once nobody holds them and they are idle, and nothing else.
mkdir "$work/killed"
for _ in $(seq 150); do cat "$sample"; done > "$work/killed/long.mp2"
"$quarvel" decode -q "$work/killed/long.mp2" "$work/killed/out.wav" &
pid=$!
left=
for _ in $(seq 300); do
    left=$(find "$work/killed" -name '.out.wav.quarvel-*' | head -1)
    [ -n "$left" ] && break
    sleep 0.005
done
kill -9 "$pid" 2> /dev/null || true
wait "$pid" 2> /dev/null || true
matches() { [[ $1 =~ $2 ]]; }
check "a killed conversion's temporary has our naming" matches "$(basename "$left")" '^\.out\.wav\.quarvel-[A-Za-z0-9]{6}$'
rm -f "$work/killed/out.wav"  # in case the conversion ended first
# One a live conversion holds stays, however old.
touch -d '2 days ago' "$work/killed/.held.wav.quarvel-Ab12Ch"
flock "$work/killed/.held.wav.quarvel-Ab12Ch" sleep 60 &
holder=$!
for _ in $(seq 200); do
    flock -n "$work/killed/.held.wav.quarvel-Ab12Ch" true || break
    sleep 0.01
done
"$quarvel" decode -q "$sample" "$work/killed/out.wav"
check "the next conversion of an output removes what a killed one left of it at once" [ ! -e "$left" ]
(cd "$work/killed" && touch -d '2 days ago' .a.wav.quarvel-Ab12Cd .b.wav.quarvel-Ab12C .c.wav.quarvel-Ab12C_ \
    .d.wav.quarvel-Ab12Cd.bak d.wav.quarvel-Ab12Cd .e.wav.quarvel-Ab12Ce)
touch "$work/killed/.fresh.wav.quarvel-Ab12Cf"
mkdir "$work/killed/.dir.wav.quarvel-Ab12Cg" && touch -d '2 days ago' "$work/killed/.dir.wav.quarvel-Ab12Cg"
[ "$(id -u)" != 0 ] || chown 65534 "$work/killed/.e.wav.quarvel-Ab12Ce"
"$quarvel" decode -q "$sample" "$work/killed/next.wav"
remaining=$(cd "$work/killed" && find . -name '*quarvel*' | sort | tr '\n' ' ')
expected="./.b.wav.quarvel-Ab12C ./.c.wav.quarvel-Ab12C_ ./.d.wav.quarvel-Ab12Cd.bak ./.dir.wav.quarvel-Ab12Cg "
[ "$(id -u)" != 0 ] || expected+="./.e.wav.quarvel-Ab12Ce "
expected+="./.fresh.wav.quarvel-Ab12Cf ./.held.wav.quarvel-Ab12Ch ./d.wav.quarvel-Ab12Cd "
kill "$holder" 2> /dev/null || true
wait "$holder" 2> /dev/null || true
check "only our own stale temporaries are removed" [ "$remaining" = "$expected" ]
[ "$remaining" = "$expected" ] || echo "  left: $remaining" >&2

checks_done "decode command"
