# SPDX-License-Identifier: BSD-2-Clause
"""What `quarvel info` shows about a file: its first frame, frames and duration."""

import ctypes
import os

from . import _library as _c

_PROBE_BYTES = 1 << 15


def _read(source):
    if isinstance(source, (str, os.PathLike)):
        with open(source, "rb") as f:
            return f.read()
    return bytes(source)


def _first_frame_facts(data):
    """The stream facts a decoder learns from the input's start."""
    from . import Decoder

    with Decoder(precision="integer") as d:
        at = 0
        while (facts := d.info) is None:
            if at >= len(data):
                d._finish_bytes()
                facts = d.info
                break
            d._feed_bytes(data[at : at + _PROBE_BYTES])
            at += _PROBE_BYTES
        return facts


def _header_fields(data, at):
    """The first frame header's fields that the stream facts leave out."""
    h = data[at : at + 4].ljust(4, b"\0")
    return {
        "bitrate_index": h[2] >> 4,
        "sampling_frequency_index": h[2] >> 2 & 3,
        "padding": h[2] >> 1 & 1,
        "private": h[2] & 1,
        "copyright": h[3] >> 3 & 1,
        "original": h[3] >> 2 & 1,
    }


def _le32(data, at):
    return int.from_bytes(data[at : at + 4].ljust(4, b"\0"), "little")


def _stream_extent(data):
    """Where the stream lies, as the playback estimate counts it: a RIFF/WAVE
    file's data chunk, else the bytes between the tags (and the zero bytes
    after leading ID3v2 tags)."""
    length = len(data)
    if length >= 12 and data[:4] == b"RIFF" and data[8:12] == b"WAVE":
        at = 12
        while at + 8 <= length:
            size = _le32(data, at + 4)
            if data[at : at + 4] == b"data":
                return at + 8, min(length, at + 8 + size)
            at += 8 + size + (size & 1)
        return length, length
    start = 0
    while start + 10 <= length and data[start : start + 3] == b"ID3" and 0xFF not in data[start + 3 : start + 5]:
        size = 0
        for b in data[start + 6 : start + 10]:
            size = size << 7 | (b & 0x7F)
        start = min(length, start + 10 + size + (10 if data[start + 5] & 0x10 else 0))
        while start < length and data[start] == 0:
            start += 1
    end = length
    if end - start >= 128 and data[end - 128 : end - 125] == b"TAG":
        end -= 128
    footer = end - 32
    if footer >= start and data[footer : footer + 8] == b"APETAGEX":
        size = _le32(data, footer + 12) + (32 if _le32(data, footer + 20) & 0x80000000 else 0)
        if 32 <= size <= end - start:
            end -= size
    return start, end


def info(source):
    """The facts `quarvel info` shows about a stream (a path, or bytes-like
    data), in a dict: the first frame's (as Decoder.info, without the output
    fields, plus its header's bitrate_index, sampling_frequency_index,
    padding, private, copyright, original), the scan of every frame (frames,
    samples, duration_us, frames_concealed, bytes_skipped, stream_start,
    stream_end, wrapper, tags, changes), file_length and
    estimated_duration_ms (the playback estimate from the stream's length
    and first bit rate; 0 when there is none). Raises QuarvelError when the
    input holds no Layer II stream, OSError when it cannot be read."""
    from . import QuarvelError

    data = _read(source)
    facts = _first_frame_facts(data)
    result = {k: v for k, v in facts.items() if not k.startswith("output_") and k not in ("format", "frame_bytes")}
    lib = _c.load_library()
    scan = _c.Scan()
    status = lib.quarvel_scan_memory(data, len(data), ctypes.byref(scan), None, 0)
    if status != _c.OK:
        text = lib.quarvel_status_text(status).decode()
        raise QuarvelError(status, text, text)
    result.update(_header_fields(data, scan.stream_start))
    result.update(scan.as_dict())
    del result["sample_rate"]  # the scan's is the first frame's
    result["sample_rate"] = facts["sample_rate"]
    result["file_length"] = len(data)
    per_second = facts["bit_rate"] // 8
    start, end = _stream_extent(data)
    length = end - start
    result["estimated_duration_ms"] = (
        length // per_second * 1000 + length % per_second * 1000 // per_second if per_second else 0
    )
    return result
