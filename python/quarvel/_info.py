# SPDX-License-Identifier: BSD-2-Clause
"""What `quarvel info` shows about a file: its first frame, frames and duration."""

from __future__ import annotations

import ctypes
import os
from typing import Any

from . import _library as _c

_PROBE_BYTES = 1 << 15


def _read(source):
    if isinstance(source, (str, os.PathLike)):
        with open(source, "rb") as f:
            return f.read()
    if isinstance(source, (bytes, bytearray, memoryview)):
        return bytes(source)
    from . import _binary_reader

    return _binary_reader(source)()


class SoundFormat:
    """The format fields soundfile's objects have, as they read for a stream."""

    format = "MPEG"
    subtype = "MPEG_LAYER_II"
    endian = "FILE"
    format_info = "MPEG-1/2 Audio"
    subtype_info = "MPEG Layer II"
    sections = 1


class Info(SoundFormat, dict):
    """A stream's facts: soundfile's fields as attributes, and all of them
    (those of quarvel.info, listed there) by key and as attributes.

    samplerate  the stream's sample rate, Hz (a decode at rate "half" or
                "quarter" gives half or a quarter of it)
    channels    1 for a single-channel stream, else 2
    frames      samples per channel of the whole stream, concealed frames
                included (what read gives at rate "full"); the key
                "frames" counts the MPEG frames, as `quarvel info` does
    duration    frames / samplerate, seconds
    format, subtype, format_info, subtype_info, endian, sections: as
                soundfile names them ("MPEG", "MPEG_LAYER_II", ...)
    frames_concealed, bytes_skipped  damage the scan found
    crc         1 when the first frame carries a CRC-16 (its errors are
                counted by a decode: SoundFile.counters, decode's facts)
    """


    @property
    def samplerate(self) -> int:
        return self["sample_rate"]

    @property
    def channels(self) -> int:
        return 1 if self["mode"] == 3 else 2

    @property
    def frames(self) -> int:
        return self["samples"]

    @property
    def duration(self) -> float:
        return self["samples"] / self["sample_rate"]

    @property
    def extra_info(self) -> str:
        return "\n".join(f"{key}: {value}" for key, value in self.items())

    def __getattr__(self, name: str) -> Any:
        try:
            return self[name]
        except KeyError:
            raise AttributeError(name) from None

    def __repr__(self) -> str:
        return (
            f"quarvel.Info(samplerate={self.samplerate}, channels={self.channels}, frames={self.frames}, "
            f"duration={self.duration:.3f}, frames_concealed={self['frames_concealed']}, "
            f"bytes_skipped={self['bytes_skipped']}, crc={self['crc']})"
        )


def _first_frame_facts(blocks):
    """The stream facts a decoder learns from the input's start (an iterator of its blocks)."""
    from . import Decoder

    # The precision every layer is decoded at; the facts do not depend on it.
    with Decoder(precision="reference") as d:
        while (facts := d.info) is None:
            block = next(blocks, b"")
            if not block:
                d._finish_bytes()
                facts = d.info
                break
            d._feed_bytes(block)
        return facts


def _header_fields(header):
    """The first frame header's fields that the stream facts leave out."""
    h = header.ljust(4, b"\0")
    return {
        "bitrate_index": h[2] >> 4,
        "sampling_frequency_index": h[2] >> 2 & 3,
        "padding": h[2] >> 1 & 1,
        "private": h[2] & 1,
        "copyright": h[3] >> 3 & 1,
        "original": h[3] >> 2 & 1,
    }


def _refuse_unless_ok(lib, status):
    from . import QuarvelError

    if status != _c.OK:
        text = lib.quarvel_status_text(status).decode()
        raise QuarvelError(status, text, text)


def info(source: Any) -> Info:
    """The facts `quarvel info` shows about a stream (a path, bytes-like
    data or a binary file object, read to its end), in an Info: soundfile's
    samplerate, channels, frames, duration, format and subtype as attributes
    (see Info), and by key: the first frame's (as Decoder.info, without the output
    fields, plus its header's bitrate_index, sampling_frequency_index,
    padding, private, copyright, original), the scan of every frame (frames,
    samples, duration_us, frames_concealed, bytes_skipped, stream_start,
    stream_end, wrapper, tags, changes), file_length and
    estimated_duration_ms (the library's playback estimate from the
    stream's length and first bit rate; 0 when there is none). Raises QuarvelError when the
    input holds no Layer II stream, OSError when it cannot be read."""
    lib = _c.load_library()
    scan = _c.Scan()
    estimate = ctypes.c_uint32()
    if isinstance(source, (str, os.PathLike)) and os.path.isfile(source):
        # A file is read from its start and scanned where it lies, not held.
        path = os.fsencode(source)
        with open(source, "rb") as f:
            facts = _first_frame_facts(iter(lambda: f.read(_PROBE_BYTES), b""))
            _refuse_unless_ok(lib, lib.quarvel_scan_file(path, ctypes.byref(scan), None, 0))
            f.seek(scan.stream_start)
            header = f.read(4)
            length = os.fstat(f.fileno()).st_size
        _refuse_unless_ok(lib, lib.quarvel_estimate_duration_file(path, ctypes.byref(estimate)))
    else:
        data = _read(source)
        facts = _first_frame_facts(data[at : at + _PROBE_BYTES] for at in range(0, len(data), _PROBE_BYTES))
        _refuse_unless_ok(lib, lib.quarvel_scan_memory(data, len(data), ctypes.byref(scan), None, 0))
        header = data[scan.stream_start : scan.stream_start + 4]
        length = len(data)
        _refuse_unless_ok(lib, lib.quarvel_estimate_duration_memory(data, len(data), ctypes.byref(estimate)))
    result = {k: v for k, v in facts.items() if not k.startswith("output_") and k not in ("format", "frame_bytes")}
    result.update(_header_fields(header))
    result.update(scan.as_dict())
    del result["sample_rate"]  # the scan's is the first frame's
    result["sample_rate"] = facts["sample_rate"]
    result["file_length"] = length
    result["estimated_duration_ms"] = estimate.value
    return Info(result)
