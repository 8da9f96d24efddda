#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Writes the seeds of the playback and stream_decoding fuzz targets: the
first 3000 bytes (a few frames) of each committed test stream and the
streams of the real-world seeds of frame_decoding, each behind the steering
bytes its target reads first (see the targets' opening comments); and the
seeds of a late first frame for the targets of the roads that look for it
(decode_file, handle_conversion, playback)."""
import pathlib

root = pathlib.Path(__file__).resolve().parent.parent
corpus = root / "fuzz" / "corpus"


def setting(value):
    # The targets map byte b to b % (values + 2) - 1.
    return value + 1


streams = {p.stem: p.read_bytes()[:3000] for p in sorted((root / "tests" / "data").glob("*.mp2"))}
streams.update({p.name: p.read_bytes()[3:] for p in sorted((corpus / "frame_decoding").glob("rw_*"))})

for target in ("playback", "stream_decoding"):
    (corpus / target).mkdir(exist_ok=True)
for i, (name, stream) in enumerate(streams.items()):
    # Playback: memory block and host block in turn; loaded at Quarter, Quick,
    # Stereo, re-configured to Half, Integer, Mono; three refills either side,
    # 40 ms apart (every fourth seed: seven, and the stream 32 times over, so
    # that the ring wraps); no allocation fails.
    long = i % 4 == 2
    playback = bytes([i & 1, setting(2), setting(3), setting(0), setting(1), setting(0), setting(1),
                      0x77 if long else 0x33, 0x00, 39, 0xFF if long else 0xFC])
    (corpus / "playback" / name).write_bytes(playback + stream)
    # Stream decoding: the settings in turn, two frames of room, chunks of
    # 1, 128, 1024 and 4096 bytes.
    decoding = bytes([setting(i % 3), setting(i % 4), setting(i % 4), 0x02 | (i & 1), 0, 127, 131, 143])
    (corpus / "stream_decoding" / name).write_bytes(decoding + stream)

# Playback's device failures: the opening at the re-configuration, the first
# preparation there, the first write of a refill.
stream = streams["mpeg1_44k_stereo_128_padded"]
for name, choice in (("fail_reopen", 12), ("fail_prepare_again", 16 + 5), ("fail_refill_write", 24 + 5)):
    playback = bytes([0, setting(2), setting(3), setting(0), setting(1), setting(0), setting(1),
                      0x33, 0x00, 39, choice << 2])
    (corpus / "playback" / name).write_bytes(playback + stream)

# A first frame after zero bytes: 15759 of them (where a look at 16384 bytes
# gave up), 32052 (the 626-byte frame ends at the 32678th byte, the last
# place it may lie) and 32053 (one byte past). Full, Integer, Stereo, 16-bit;
# the decoder fed whole against the conversion; playback from the memory block, and from
# the host block for the first.
stream = (root / "tests" / "data" / "mpeg1_44k_stereo_192_ffmpeg.mp2").read_bytes()[:3000]
for zeros in (15759, 32052, 32053):
    late = bytes(zeros) + stream
    name = f"late_first_frame_{zeros}"
    (corpus / "decode_file" / name).write_bytes(bytes([setting(0), setting(0), setting(0)]) + late)
    (corpus / "handle_conversion" / name).write_bytes(bytes([0, 0, 0, 0, 7]) + late)
    playback = bytes([1 if zeros == 15759 else 0, setting(0), setting(0), setting(0), setting(1), setting(3),
                      setting(1), 0x33, 0x00, 39, 0xFC])
    (corpus / "playback" / name).write_bytes(playback + late)

# Layer I, from the compliance streams fl1 (32 kHz stereo, 576-byte frames)
# and fl2 (44.1 kHz joint stereo, 416 bytes), at the reference precision it
# is decoded at: the engine (settings bit 6), the decoder in pieces, the
# decode loop, the scanner's records and the host road, which refuses it.
fl1 = (root / "tests" / "data" / "conformance" / "l1-fl1.bit").read_bytes()
fl2 = (root / "tests" / "data" / "conformance" / "l1-fl2.bit").read_bytes()
(corpus / "handle_chunking" / "layer1_fl1_reference").write_bytes(bytes([0, 4, 0, 0, 7]) + fl1[:5 * 576])
(corpus / "handle_chunking" / "layer1_fl2_joint_half").write_bytes(bytes([1, 4, 1, 1, 3]) + fl2[:4 * 416])
for name, data, length in (("layer1_fl1", fl1, 576), ("layer1_fl2_joint", fl2, 416)):
    a = 1 | (data[3] >> 6 & 3) << 1 | (data[3] >> 4 & 3) << 3 | (data[2] >> 2 & 3) << 5
    (corpus / "engine_frame" / name).write_bytes(bytes([a, data[2] >> 4, 0x40]) + data[:length])
(corpus / "stream_decoding" / "layer1_fl1").write_bytes(
    bytes([setting(0), setting(4), setting(0), 0x12, 99, 120, 60, 127]) + fl1[:5 * 576])
(corpus / "frame_records" / "layer1_fl1").write_bytes(bytes([200]) + fl1[:5 * 576])
(corpus / "frame_decoding" / "layer1_fl1").write_bytes(bytes([setting(0), setting(4), setting(0)]) + fl1[:5 * 576])
