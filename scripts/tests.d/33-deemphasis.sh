#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# De-emphasis as the command gives it: decode's --deemphasis on flagged and
# unflagged streams, the batch records that name the choice, the library's
# own conversion that applies none, and what info says.
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
source "$(dirname "$0")/../lib/checks.sh"

quarvel=$QUARVEL_BUILD/quarvel
flagged=$QUARVEL_ROOT/tests/data/emphasis/mpeg1_48k_stereo_384_emphasis_j17.mp2
plain=$QUARVEL_ROOT/samples/chord.mp2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

pcm() { "$quarvel" decode -q --file-format raw "$@" - | md5sum | cut -d' ' -f1; }

for rate in full half quarter; do
    check "flagged stream at $rate rate: auto differs from off" \
        [ "$(pcm --rate "$rate" "$flagged")" != "$(pcm --rate "$rate" --deemphasis off "$flagged")" ]
    check "unflagged stream at $rate rate: auto is off" \
        [ "$(pcm --rate "$rate" "$plain")" = "$(pcm --rate "$rate" --deemphasis off "$plain")" ]
done
check "auto is the default" [ "$(pcm "$flagged")" = "$(pcm --deemphasis AUTO "$flagged")" ]

# The library's own conversion keeps its output: what --deemphasis off gives.
"$quarvel" decode -q --via-decodefiletofile --precision integer "$flagged" "$work/export.wav"
"$quarvel" decode -q --precision integer --deemphasis off "$flagged" "$work/off.wav"
check "--via-decodefiletofile applies none" cmp -s "$work/export.wav" "$work/off.wav"

status=0
"$quarvel" decode -q --deemphasis on "$flagged" "$work/x.wav" 2> "$work/err.txt" || status=$?
check "--deemphasis on is a usage error (exit status $status)" [ "$status" = 2 ]
check "no output left by the refused run" [ ! -e "$work/x.wav" ]

check "info says decode de-emphasises a flagged stream" \
    grep -q "emphasis  *CCITT J.17 (3): decode de-emphasises it" <("$quarvel" info "$flagged")
check "info says nothing more for an unflagged one" \
    grep -qx "  emphasis           none (0)" <("$quarvel" info "$plain")

# Batch: the records name the choice, and a change of it converts again.
mkdir "$work/in"
cp "$flagged" "$work/in/a.mp2"
"$quarvel" decode -q -o "$work/out" "$work/in/a.mp2"
check "batch record names deemphasis 0 (auto)" grep -q '"settings":"[^"]*deemphasis 0' "$work/out/.a.wav.quarvel.json"
first=$(md5sum < "$work/out/a.wav")
"$quarvel" decode -q --force --deemphasis off -o "$work/out" "$work/in/a.mp2"
check "batch record names deemphasis 1 (off)" grep -q '"settings":"[^"]*deemphasis 1' "$work/out/.a.wav.quarvel.json"
check "batch output with off differs from auto" [ "$(md5sum < "$work/out/a.wav")" != "$first" ]

checks_done "de-emphasis"
