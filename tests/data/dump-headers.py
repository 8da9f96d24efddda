#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Walks the frames of MPEG audio Layer II files and summarises their headers.

Usage: dump-headers.py FILE...   (prints one line per file)
"""
import sys

KBPS = {
    1: [0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0],
    0: [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0],
}
RATE = {1: [44100, 48000, 32000, 0], 0: [22050, 24000, 16000, 0]}
MODES = ["stereo", "joint", "dual", "mono"]


def header(data, pos):
    if pos + 4 > len(data) or data[pos] != 0xFF or data[pos + 1] & 0xF0 != 0xF0:
        return None
    b1, b2, b3 = data[pos + 1], data[pos + 2], data[pos + 3]
    return {
        "id": (b1 >> 3) & 1, "layer": (b1 >> 1) & 3, "crc": (b1 & 1) == 0,
        "bri": b2 >> 4, "sf": (b2 >> 2) & 3, "pad": (b2 >> 1) & 1,
        "mode": b3 >> 6, "modext": (b3 >> 4) & 3,
    }


def free_format_length(data, first):
    # distance to the next header with the same first two bytes
    for j in range(72, min(len(data), 10000) - 1):
        if data[j] == data[0] and data[j + 1] == data[1]:
            return j - first["pad"]
    return 0


def summarise(path):
    data = open(path, "rb").read()
    first = header(data, 0)
    if first is None:
        return f"{path}: no frame at the start"
    free = first["bri"] == 0
    base = free_format_length(data, first) if free else 0
    pos, frames, padded, exts, modes = 0, 0, 0, set(), set()
    while True:
        h = header(data, pos)
        if h is None or h["layer"] != 2:
            break
        rate = RATE[h["id"]][h["sf"]]
        length = base if free else 144 * KBPS[h["id"]][h["bri"]] * 1000 // rate
        if length <= 0 or pos + length + h["pad"] > len(data):
            break
        frames += 1
        padded += h["pad"]
        modes.add(MODES[h["mode"]])
        if h["mode"] == 1:
            exts.add(h["modext"])
        pos += length + h["pad"]
    kbps = "free" if free else str(KBPS[first["id"]][first["bri"]])
    return (f"{path}: MPEG-{1 if first['id'] else 2} {RATE[first['id']][first['sf']]} Hz, "
            f"{kbps} kbit/s{f' ({base} bytes)' if free else ''}, {'/'.join(sorted(modes))}"
            f"{' ext ' + ','.join(map(str, sorted(exts))) if exts else ''}, "
            f"CRC {'on' if first['crc'] else 'off'}, {frames} frames, {padded} padded, "
            f"{len(data)} bytes, {len(data) - pos} trailing")


for p in sys.argv[1:]:
    print(summarise(p))
