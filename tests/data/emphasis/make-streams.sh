#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Makes the two emphasis-flagged streams: the same thirteen tones (multiples
# of 10 Hz, so that each falls on a bin of a 0.1 s window at every output
# rate), left as they are and right at half their level, inverted; twolame
# only sets the flag, so the decoded tones are level and what de-emphasis
# makes of them is the filter's response. Committed; rerun only to change them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# At 48 kHz the encoder carries nothing above 20.25 kHz; the 32 kHz stream
# reaches 0.45 of its full rate (14.4 kHz).
python3 "$here/tones.py" "$work/48.wav" 48000 100,1000,2000,3000,4000,5000,5400,7000,9000,10800,14000,18000,19800
python3 "$here/tones.py" "$work/32.wav" 32000 100,1000,2000,3000,3600,5000,7200,10000,12000,14400
twolame --quiet -m s -b 384 -e 5 "$work/48.wav" "$here/mpeg1_48k_stereo_384_emphasis_5015.mp2"
twolame --quiet -m s -b 384 -e c "$work/48.wav" "$here/mpeg1_48k_stereo_384_emphasis_j17.mp2"
twolame --quiet -m s -b 384 -e c "$work/32.wav" "$here/mpeg1_32k_stereo_384_emphasis_j17.mp2"
