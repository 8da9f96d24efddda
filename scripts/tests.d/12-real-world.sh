#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# `quarvel decode` and `quarvel info` on the real-world fixtures
# (tests/data/realworld, see its README): the amount of audio within one
# frame of the peers', damage warned about, --strict failing on concealment,
# the decoded audio against mpg123's where the fixture calls for it (loud
# material must not wrap), tags and wrappers named, and files that are not
# Layer II refused with a message naming them. The table is expected.tsv.
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
source "$(dirname "$0")/../lib/checks.sh"

require_tools mpg123 sox python3
build=${QUARVEL_BUILD:-$QUARVEL_ROOT/build/release}
cmake --build "$build" -j "$JOBS" --target quarvel_cli pcm_compare >/dev/null
quarvel=$build/quarvel
data=$QUARVEL_ROOT/tests/data/realworld
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# What the damage warning says: its counts of frames concealed and bytes skipped.
damage='conceal|skipped'
# --strict turns concealment into a failure of its own exit status, named in
# the help; QUARVEL_STRICT_STATUS overrides what is read there.
strict_status=${QUARVEL_STRICT_STATUS:-$("$quarvel" decode --help | grep -iA3 -- '--strict' |
    grep -oiE 'status [0-9]+' | grep -vE ' [01]$' | head -n 1 | grep -oE '[0-9]+' || true)}
frame=1152

# wav FILE: "CHANNELS RATE SAMPLES-PER-CHANNEL" from the header and data size.
wav() {
    python3 - "$1" <<'PY'
import struct, sys
b = open(sys.argv[1], "rb").read()
channels, rate = struct.unpack_from("<HI", b, 22)
print(channels, rate, (len(b) - 44) // (2 * channels))
PY
}

# reference FIXTURE CHANNELS RATE OUT.wav: mpg123's decode at the channel count
# quarvel gives, labelled with quarvel's rate. Its output is forced to stereo
# and raw through a pipe: where the stream changes format mpg123 begins a
# file it can seek in again, while through a pipe the frames of another
# rate follow those of the first. One channel is (L + R) / 2 by sox
# (mpg123's --mono gives the left channel).
reference() {
    local mix=()
    [ "$2" = 1 ] && mix=(remix "1v0.5,2v0.5")
    mpg123 -q --stereo -s "$1" 2>/dev/null | cat >"$work/reference.raw"
    sox -D -t raw -r "$3" -e signed -b 16 -c 2 "$work/reference.raw" "$4" "${mix[@]}"
}

while IFS=$'\t' read -r name samples _ _ concealed outcome message against min_snr; do
    [ "$name" = fixture ] && continue
    in=$data/$name
    out=$work/${name%.*}.wav
    status=0
    "$quarvel" decode -q "$in" "$out" 2>"$work/err.txt" || status=$?
    info_status=0
    "$quarvel" info "$in" >"$work/info.txt" 2>&1 || info_status=$?

    if [ "$outcome" = refused ]; then
        check "$name: refused (exit status $status)" [ "$status" != 0 ]
        check "$name: says \"$message\"" grep -qF "$message" "$work/err.txt"
        check "$name: no output file" [ ! -e "$out" ]
        # `info` names what the file is: the message up to its advice
        # ("Layer III", "transport stream"; "Layer I" is a word of its own).
        what=${message%%:*}
        what=${what% audio is not decoded}
        what=${what#MPEG }
        check "$name: info exits non-zero" [ "$info_status" != 0 ]
        check "$name: info names $what" grep -qiwF "$what" "$work/info.txt"
        continue
    fi

    check "$name: exit status 0 (was $status: $(head -c 200 "$work/err.txt"))" [ "$status" = 0 ]
    [ -e "$out" ] || continue
    read -r channels rate got < <(wav "$out")
    check "$name: $got samples per channel, peers $samples" [ $((got > samples ? got - samples : samples - got)) -le $frame ]
    case $outcome in
    ok)
        check "$name: no damage warning" bash -c "! grep -qiE '$damage' '$work/err.txt'"
        ;;
    warn)
        check "$name: damage warned about with --quiet" grep -qiE "$damage" "$work/err.txt"
        check "$name: info warns about the damage" grep -qiE "$damage" "$work/info.txt"
        ;;
    esac
    if [ "$concealed" != - ] && [ "$concealed" -gt 0 ]; then
        check "$name: the warning counts $concealed frame(s) concealed" \
            grep -qiE "(^|[^0-9])$concealed [^0-9]*conceal|conceal[^0-9]*(^|[^0-9])$concealed([^0-9]|$)" "$work/err.txt"
        status=0
        "$quarvel" decode -q --strict "$in" "$work/strict.wav" 2>/dev/null || status=$?
        check "$name: --strict fails with exit status ${strict_status:-(not in --help)} (was $status)" \
            [ "$status" = "${strict_status:-none}" ]
        check "$name: --strict leaves no output file" [ ! -e "$work/strict.wav" ]
    fi
    if [ "$message" != - ]; then
        check "$name: info exits 0" [ "$info_status" = 0 ]
        check "$name: info names $message" grep -qiF "$message" "$work/info.txt"
    fi
    if [ "$against" != - ]; then
        # "self": mpg123 on the fixture; "clean": mpg123 on the clean stream
        # the damaged copy came from, so the timeline must keep its length.
        source_stream=$in
        [ "$against" = clean ] && source_stream=$data/clean_44k_stereo_128.mp2
        reference "$source_stream" "$channels" "$rate" "$work/reference.wav"
        result=$("$build/pcm_compare" "$work/reference.wav" "$out" --max-lag 0)
        snr=${result##*snr_db=}
        check "$name: SNR $snr dB against mpg123 ($against), at least $min_snr" \
            python3 -c "import sys; sys.exit(not float('$snr') >= float('$min_snr'))"
    fi
done <"$data/expected.tsv"

# --strict changes nothing on a clean stream.
status=0
"$quarvel" decode -q --strict "$data/clean_44k_stereo_128.mp2" "$work/strict.wav" || status=$?
check "--strict on the clean stream: exit status 0 (was $status)" [ "$status" = 0 ]
check "--strict on the clean stream: the same PCM" cmp -s "$work/clean_44k_stereo_128.wav" "$work/strict.wav"
check "--help names an exit status of --strict other than 0 and 1" [ "${strict_status:-0}" -gt 1 ]

checks_done "real-world streams"
