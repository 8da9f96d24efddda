#!/bin/sh
# Remakes the transport stream fixtures from the committed elementary
# streams: two audio PIDs with languages in 188-byte packets, one PID in
# 192-byte packets (a timecode before each).
set -eu
cd "$(dirname "$0")"
src=..
ffmpeg -v error -y -i $src/mpeg1_44k_stereo_192_ffmpeg.mp2 -i $src/mpeg1_48k_joint_160_crc.mp2 \
    -map 0:a -map 1:a -metadata:s:a:0 language=eng -metadata:s:a:1 language=deu -c:a copy \
    -fflags +bitexact -f mpegts two-pids.ts
ffmpeg -v error -y -i $src/mpeg1_32k_mono_32.mp2 -c:a copy -fflags +bitexact -f mpegts -mpegts_m2ts_mode 1 one-pid.m2ts
