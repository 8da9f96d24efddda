#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# The DAB-style base streams the PAD fixtures are written into: a short tone
# encoded with CRC protection and ancillary bits reserved at the end of every
# frame (room for the PAD), at 48 kHz (four ScF-CRC bytes at 64 kbit/s mono)
# and at 24 kHz (two). tests/support/dab_fixture.cpp tiles their frames and
# writes the PAD into them.
set -eu
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sox -n -r 48000 -c 1 -b 16 "$work/tone48.wav" synth 0.25 sine 440 vol 0.5
sox -n -r 24000 -c 1 -b 16 "$work/tone24.wav" synth 0.5 sine 440 vol 0.5
twolame --quiet -p -m m -b 64 -R 512 "$work/tone48.wav" base_48k_mono_64.mp2
twolame --quiet -p -m m -b 32 -R 256 "$work/tone24.wav" base_24k_mono_32.mp2
