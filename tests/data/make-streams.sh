#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Makes the committed test streams from synthesised signals (sox), encoded by
# twolame and, for one stream, by ffmpeg's mp2 encoder. Run from anywhere;
# writes into the directory of this script. The streams are committed, so
# the tests never need the encoders; rerun only to change the set.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source "$here/signal.sh"

# tl NAME RATE SECONDS twolame-options...
tl() {
    local name=$1 rate=$2 seconds=$3
    shift 3
    signal "$rate" "$seconds" "$work/$name.wav"
    twolame --quiet "$@" "$work/$name.wav" "$here/$name.mp2"
}

tl mpeg1_44k_stereo_128_padded 44100 2.5 -m s -b 128 -d
tl mpeg1_48k_joint_160_crc 48000 1.75 -m j -b 160 -p
tl mpeg1_32k_dual_128 32000 1.5 -m d -b 128
tl mpeg1_48k_mono_48_crc 48000 2 -m m -a -b 48 -p
tl mpeg1_32k_mono_32 32000 2 -m m -a -b 32
tl mpeg1_48k_stereo_384 48000 1 -m s -b 384
tl mpeg1_48k_free_200 48000 1.5 -m j -b 200 --freeformat
tl mpeg2_16k_mono_32 16000 2 -m m -a -b 32
tl mpeg2_22k_stereo_64_padded 22050 2 -m s -b 64 -d -p
tl mpeg2_24k_joint_64 24000 2 -m j -b 64

signal 44100 1.5 "$work/ffmpeg.wav"
ffmpeg -v error -y -i "$work/ffmpeg.wav" -c:a mp2 -b:a 192k -f mp2 "$here/mpeg1_44k_stereo_192_ffmpeg.mp2"

python3 "$here/dump-headers.py" "$here"/*.mp2 | sed "s|$here/||"
