# SPDX-License-Identifier: BSD-2-Clause
"""Reading a stream as soundfile reads a sound file: read, blocks and SoundFile."""

from __future__ import annotations

import array
import ctypes
import io
import os
import sys
from typing import Any, Iterator

from . import Decoder, QuarvelError, Source, _binary_reader, _choice
from . import _library as _c
from ._info import SoundFormat
from ._library import Crc, Deemphasis, DType, Output, Precision, Rate

SEEK_SET, SEEK_CUR, SEEK_END = io.SEEK_SET, io.SEEK_CUR, io.SEEK_END

# Each dtype's decode format: the library's own conversion of its arithmetic
# to each width, so that int16 and int32 are the S16 and S32 roundings (full
# scale) and the floats are F32's values.
_WIRE = {"float64": "f32", "float32": "f32", "int32": "s32", "int16": "s16"}
_WIRE_NUMPY = {"f32": "<f4", "s32": "<i4", "s16": "<i2"}
_WIRE_BYTES = {"f32": 4, "s32": 4, "s16": 2}
_TYPECODES = {"float64": "d", "float32": "f", "int32": "i", "int16": "h"}
_INPUT_BLOCK = 1 << 16
# The stream's start is fed in small pieces until its first frame is known,
# so that little is decoded only to be dropped by a seek.
_PRIME_BLOCK = 1 << 12
_CHUNK_BYTES = 1 << 20
# A seek this far ahead (in MPEG frames) decodes up to the target instead
# of starting a decoder at the target's frame.
_DECODE_AHEAD_FRAMES = 2


def _numpy():
    try:
        import numpy
    except ImportError:
        return None
    return numpy


class Samples(array.array):
    """Samples where numpy is not installed: an array.array of interleaved
    samples (typecode 'd' float64, 'f' float32, 'i' int32, 'h' int16) with
    the shape a numpy array would have: (frames, channels), or (frames,) for
    one channel unless always_2d. rows() gives the frames as tuples."""

    channels: int
    _two_d: bool

    def __new__(cls, typecode: str, channels: int, two_d: bool) -> Samples:
        self = array.array.__new__(cls, typecode)  # type: ignore[call-arg]
        self.channels = channels
        self._two_d = two_d
        return self

    @property
    def shape(self) -> tuple[int, ...]:
        frames = len(self) // self.channels
        return (frames, self.channels) if self._two_d else (frames,)

    def rows(self) -> Iterator[tuple[Any, ...]]:
        c = self.channels
        return (tuple(self[i : i + c]) for i in range(0, len(self), c))


def _dtype_name(dtype: Any) -> str:
    name = dtype if isinstance(dtype, str) else None
    if name is None:
        numpy = _numpy()
        name = numpy.dtype(dtype).name if numpy is not None else getattr(dtype, "__name__", str(dtype))
    if name not in _WIRE:
        raise ValueError(f"dtype must be one of {', '.join(_WIRE)}, not {dtype!r}")
    return name


def _open_input(file, closefd):
    """(binary file to decode from, path to scan or None, bytes to scan or None, name)."""
    if isinstance(file, (str, os.PathLike)):
        path = os.fspath(file)
        if os.path.isfile(path):
            return open(path, "rb"), path, None, path
        # A pipe or a device is read once, to its end: seeking needs it whole.
        with open(path, "rb") as f:
            data = f.read()
        return io.BytesIO(data), None, data, path
    if isinstance(file, int) and not isinstance(file, bool):
        with os.fdopen(file, "rb", closefd=closefd) as f:
            data = f.read()
        return io.BytesIO(data), None, data, file
    if isinstance(file, (bytes, bytearray, memoryview)):
        data = bytes(file)
        return io.BytesIO(data), None, data, "<bytes>"
    data = _binary_reader(file)()
    if not isinstance(data, (bytes, bytearray)):
        raise TypeError(f"the file object's read gave {type(data).__name__}, not bytes: open it with 'rb'")
    data = bytes(data)
    return io.BytesIO(data), None, data, getattr(file, "name", repr(file))


def _scan(lib, path, data, offsets, capacity):
    scan = _c.Scan()
    if path is not None:
        status = lib.quarvel_scan_file(os.fsencode(path), ctypes.byref(scan), offsets, capacity)
    else:
        status = lib.quarvel_scan_memory(data, len(data), ctypes.byref(scan), offsets, capacity)
    if status < 0:
        text = lib.quarvel_status_text(status).decode()
        raise QuarvelError(status, f"{text}: {path}" if path is not None else text, text)
    return scan


class SoundFile(SoundFormat):
    """A stream open for reading, as soundfile.SoundFile reads a sound file.

        with quarvel.SoundFile("song.mp2") as f:
            print(f.samplerate, f.channels, f.frames)
            f.seek(f.samplerate * 60)                  # a minute in
            minute = f.read(f.samplerate * 60, dtype="float32")

    file       a path, bytes-like data, a binary file object or a file
               descriptor; all but the path of a regular file are read to
               their end at once (seeking needs the whole stream)
    mode       "r" only
    rate       "full" (default), "half", "quarter"
    precision  "reference" (default), "integer", "floating", "mixed", "quick"
    output     "stereo" (default), "mono", "left", "right"
    crc        "verify" (default), "ignore"
    dab        False (default), True
    deemphasis "auto" (default), "off"
    closefd    for a file descriptor: close it once read (default True)
    (help(quarvel) says what each value does.)

    samplerate, channels and frames are those of the PCM: the output rate
    and channels of the options, frames per channel of the whole stream
    (concealed frames included). Positions count such frames. A seek goes
    to the MPEG frame that holds the target through the frame offsets of
    the library's scan, and decodes from there: what is read is, sample for
    sample, what a read from the start gives at that position.

    Raises QuarvelError when the input holds no Layer II stream, OSError
    when it cannot be read, TypeError for anything else than the inputs
    above, ValueError for an option out of range.
    """


    def __init__(
        self,
        file: Source | int,
        mode: str = "r",
        *,
        rate: Rate = "full",
        precision: Precision = "reference",
        output: Output = "stereo",
        crc: Crc = "verify",
        dab: bool = False,
        deemphasis: Deemphasis = "auto",
        closefd: bool = True,
    ) -> None:
        self._decoder: Decoder | None = None
        self._input: Any = None
        if mode not in ("r", "rb"):
            raise ValueError(f"mode must be 'r': streams are only read, not {mode!r}")
        self.mode = "r"
        self._options = {"rate": rate, "precision": precision, "output": output, "crc": crc, "dab": dab,
                         "deemphasis": deemphasis}
        for table, key in ((_c.RATES, "rate"), (_c.PRECISIONS, "precision"), (_c.OUTPUTS, "output"), (_c.CRCS, "crc"),
                           (_c.DEEMPHASES, "deemphasis")):
            _choice(table, self._options[key], key)
        self._frame_samples = _c.FRAME_SAMPLES >> _c.RATES[str(rate).lower()]
        self._input, path, data, self.name = _open_input(file, closefd)
        try:
            # The decoder is the first to look at the input, so that input
            # that is no stream is refused with the words of what it is.
            facts = self._start_at(0, "f32")
            self.samplerate: int = facts["output_rate"]
            self.channels: int = facts["output_channels"]
            lib = _c.load_library()
            count = _scan(lib, path, data, None, 0).frames
            self._offsets = (ctypes.c_uint64 * max(count, 1))()
            scan = _scan(lib, path, data, self._offsets, count)
            self._slots = scan.frames
            self.frames: int = scan.frames * self._frame_samples
            self._position = 0
        except BaseException:
            self.close()
            raise

    # Decoding from a position

    def _start_at(self, position, wire):
        """A fresh decoder of the `wire` format whose next PCM is that of `position`."""
        self._close_decoder()
        self._decoder = d = Decoder(format=wire, **self._options)  # type: ignore[arg-type]
        self._wire = wire
        self._sample_frame = _WIRE_BYTES[wire]
        self._pending = bytearray()
        self._head = 0
        self._ended = False
        self._at = 0
        self._input.seek(0)
        # Seeking needs the stream's format, which the decoder learns from its start.
        while d.info is None:
            block = self._input.read(_PRIME_BLOCK)
            if not block:
                self._pending += d._finish_bytes()
                self._ended = True
                break
            self._pending += d._feed_bytes(block)
        facts = d.info
        if facts is None:  # finish raises first
            raise QuarvelError(_c.END, "the stream ended before its first frame")
        self._sample_frame = _WIRE_BYTES[wire] * facts["output_channels"]
        slot = 0 if position == 0 else min(position // self._frame_samples, self._slots - 1)
        if slot <= 0 or self._ended:
            # What was decoded while priming is the stream's start.
            self._skip(position)
            return facts
        feed_from = ctypes.c_uint64()
        d._check(d._lib.quarvel_decoder_seek(d._live(), self._offsets, self._slots, slot, ctypes.byref(feed_from)))
        self._input.seek(feed_from.value)
        self._pending = bytearray()
        self._head = 0
        self._at = slot * self._frame_samples
        self._skip(position - self._at)
        return facts

    def _pump(self):
        """Decodes the next block of input into the PCM pending; False at the end."""
        if self._ended:
            return False
        block = self._input.read(_INPUT_BLOCK)
        if block:
            self._pending += self._decoder._feed_bytes(block)
        else:
            self._pending += self._decoder._finish_bytes()
            self._ended = True
        return True

    def _take(self, frames):
        """Up to `frames` frames of pending PCM (b"" at the stream's end)."""
        while self._head == len(self._pending):
            if not self._pump():
                return b""
        size = min(frames * self._sample_frame, len(self._pending) - self._head, _CHUNK_BYTES)
        chunk = bytes(self._pending[self._head : self._head + size])
        self._head += size
        if self._head == len(self._pending) or self._head >= _CHUNK_BYTES:
            del self._pending[: self._head]
            self._head = 0
        self._at += size // self._sample_frame
        return chunk

    def _skip(self, frames):
        while frames > 0:
            chunk = self._take(frames)
            if not chunk:
                return
            frames -= len(chunk) // self._sample_frame

    def _ready(self, wire):
        """The decoder set to give the PCM at the position, in `wire` format."""
        ahead = self._position - self._at
        if self._decoder is not None and wire == self._wire and 0 <= ahead <= _DECODE_AHEAD_FRAMES * self._frame_samples:
            self._skip(ahead)
        else:
            self._start_at(self._position, wire)

    def _close_decoder(self):
        if self._decoder is not None:
            self._decoder.close()
            self._decoder = None

    # soundfile's calls

    def seekable(self) -> bool:
        return True

    def seek(self, frames: int, whence: int = SEEK_SET) -> int:
        """Moves the read position to `frames` from the start (SEEK_SET), the
        position (SEEK_CUR) or the end (SEEK_END); returns the new position.
        ValueError for a position before the start or after the end."""
        self._live()
        bases = {SEEK_SET: 0, SEEK_CUR: self._position, SEEK_END: self.frames}
        if whence not in bases:
            raise ValueError(f"whence must be SEEK_SET, SEEK_CUR or SEEK_END, not {whence!r}")
        target = bases[whence] + frames
        if not 0 <= target <= self.frames:
            raise ValueError(f"position {target} is outside the stream's 0..{self.frames} frames")
        self._position = target
        return target

    def tell(self) -> int:
        """The read position, in frames from the start."""
        self._live()
        return self._position

    def read(
        self,
        frames: int = -1,
        dtype: DType | Any = "float64",
        always_2d: bool = False,
        fill_value: float | None = None,
        out: Any = None,
    ) -> Any:
        """Reads `frames` frames from the position on (-1: to the end), and
        moves the position past them.

        dtype      "float64" (default), "float32": samples within about
                   -1.0..1.0 (not clipped); "int32", "int16": full-scale
                   integers (the library's S32 and S16 roundings). numpy's
                   types are taken too.
        always_2d  False (default): one channel gives shape (frames,);
                   True: always (frames, channels)
        fill_value None (default): fewer frames at the stream's end; a
                   number: the frames asked for, those beyond the end
                   holding it
        out        a numpy array to fill (its dtype and length say what to
                   read); returned, or its first part when the stream ends
                   first without fill_value

        Returns a numpy array, or Samples where numpy is not installed.
        """
        self._live()
        numpy = _numpy()
        if out is not None:
            if numpy is None:
                raise TypeError("out needs numpy")
            name = _dtype_name(out.dtype)
            wanted = len(out)
        else:
            name = _dtype_name(dtype)
            wanted = self.frames - self._position if frames < 0 else frames
        available = min(wanted, self.frames - self._position)
        length = wanted if fill_value is not None else available
        two_d = always_2d or self.channels > 1
        if out is not None:
            result = out
        elif numpy is not None:
            result = numpy.empty((length, self.channels) if two_d else (length,), dtype=name)
        else:
            result = Samples(_TYPECODES[name], self.channels, two_d)
        wire = _WIRE[name]
        if available > 0:
            self._ready(wire)
        filled = 0
        while filled < available:
            chunk = self._take(available - filled)
            if not chunk:
                break
            count = len(chunk) // self._sample_frame
            self._store(result, filled, chunk, wire, numpy)
            filled += count
        self._position += filled
        if filled < length:
            if fill_value is None:
                if numpy is not None:
                    return result[:filled]
                del result[filled * self.channels :]
                return result
            if numpy is not None:
                result[filled:length] = fill_value
            else:
                result.extend([fill_value] * ((length - filled) * self.channels))
        return result

    def _store(self, result, at, chunk, wire, numpy):
        if numpy is not None:
            samples = numpy.frombuffer(chunk, dtype=_WIRE_NUMPY[wire]).reshape(-1, self.channels)
            target = result if result.ndim == 2 else result.reshape(-1, 1)
            target[at : at + len(samples)] = samples
            return
        samples = array.array(_TYPECODES["float32" if wire == "f32" else "int32" if wire == "s32" else "int16"])
        samples.frombytes(chunk)
        if sys.byteorder == "big":
            samples.byteswap()
        if samples.typecode == result.typecode:
            result.extend(samples)
        else:
            result.fromlist(samples.tolist())

    def blocks(
        self,
        blocksize: int | None = None,
        overlap: int = 0,
        frames: int = -1,
        dtype: DType | Any = "float64",
        always_2d: bool = False,
        fill_value: float | None = None,
        out: Any = None,
    ) -> Iterator[Any]:
        """Yields the stream from the position on in blocks of `blocksize`
        frames, each starting `blocksize - overlap` frames after the one
        before, until `frames` frames (-1: to the end) have been read; the
        last block is shorter unless fill_value is given (then every block
        has blocksize frames). dtype, always_2d and fill_value as for read
        ("float64" default, "float32", "int32", "int16"); with out (a numpy
        array) the blocks are written into it and it (or its first part) is
        yielded, its length the blocksize."""
        self._live()
        if out is not None:
            if blocksize is not None:
                raise TypeError("give blocksize or out, not both")
            blocksize = len(out)
            dtype = out.dtype
        if blocksize is None:
            raise TypeError("give blocksize or out")
        if not 0 <= overlap < blocksize:
            raise ValueError(f"overlap must be 0 or more and less than blocksize ({blocksize}), not {overlap}")
        remaining = self.frames - self._position
        if frames < 0 or (frames > remaining and fill_value is None):
            frames = remaining
        numpy = _numpy()
        tail = None
        while frames > 0:
            fresh = min(blocksize if tail is None else blocksize - overlap, frames)
            block = self.read(fresh, dtype, always_2d, fill_value)
            if tail is not None:
                block = numpy.concatenate((tail, block)) if numpy is not None else _joined(block, tail, block)
            if fill_value is not None and _frames_in(block, numpy) < blocksize:
                block = _padded(block, blocksize, fill_value, numpy)
            frames -= fresh
            if overlap:
                tail = block[-overlap:] if numpy is not None else block[-overlap * block.channels :]
            if out is not None:
                out[: len(block)] = block
                yield out[: len(block)]
            else:
                yield block

    @property
    def counters(self) -> dict[str, int]:
        """The decoder's counters (frames_decoded, frames_concealed,
        bytes_skipped, subband_saturations, samples_clipped, crc_errors,
        scf_crc_errors, crc_unchecked) since the last fresh start: reading from the start
        to the end without seeking gives a whole decode's; a seek elsewhere
        or a change of the kind of dtype starts afresh at the target's frame
        (the one before it is decoded again)."""
        self._live()
        return self._decoder.counters if self._decoder is not None else {}

    def _live(self):
        if self._input is None:
            raise ValueError("the file is closed")

    @property
    def closed(self) -> bool:
        return self._input is None

    def close(self) -> None:
        self._close_decoder()
        if self._input is not None:
            self._input.close()
            self._input = None

    def __len__(self) -> int:
        return self.frames

    def __enter__(self) -> SoundFile:
        return self

    def __exit__(self, *exception: object) -> None:
        self.close()

    def __del__(self) -> None:
        self.close()

    def __repr__(self) -> str:
        return (
            f"quarvel.SoundFile({self.name!r}, samplerate={getattr(self, 'samplerate', None)}, "
            f"channels={getattr(self, 'channels', None)}, frames={getattr(self, 'frames', None)})"
        )


def _frames_in(block, numpy):
    return len(block) if numpy is not None else len(block) // block.channels


def _padded(block, blocksize, fill_value, numpy):
    if numpy is not None:
        shape = (blocksize - len(block),) + block.shape[1:]
        return numpy.concatenate((block, numpy.full(shape, fill_value, dtype=block.dtype)))
    block.extend([fill_value] * (blocksize * block.channels - len(block)))
    return block


def _joined(like, *parts):
    """Samples shaped as `like`, of the parts one after another."""
    joined = Samples(like.typecode, like.channels, like._two_d)
    for part in parts:
        joined.extend(part)
    return joined


def _start(f, start, stop, frames):
    """soundfile's rule for start, stop and frames: seeks to start; the frames to read."""
    if frames >= 0 and stop is not None:
        raise TypeError("give frames or stop, not both")
    start, stop, _ = slice(start, stop).indices(f.frames)
    stop = max(stop, start)
    f.seek(start)
    return stop - start if frames < 0 else frames


def read(
    file: Source | int,
    frames: int = -1,
    start: int = 0,
    stop: int | None = None,
    dtype: DType | Any = "float64",
    always_2d: bool = False,
    fill_value: float | None = None,
    out: Any = None,
    *,
    rate: Rate = "full",
    precision: Precision = "reference",
    output: Output = "stereo",
    crc: Crc = "verify",
    dab: bool = False,
    deemphasis: Deemphasis = "auto",
) -> tuple[Any, int]:
    """Decodes a stream, or part of it, as soundfile.read reads a sound file.

        data, samplerate = quarvel.read("song.mp2")
        data, samplerate = quarvel.read(stream_bytes, start=-48000, dtype="int16")

    Returns (data, samplerate): a numpy array shaped (frames, channels), or
    (frames,) for one channel unless always_2d (Samples where numpy is not
    installed), and the PCM's sample rate.

    file        a path, bytes-like data, a binary file object or a file descriptor
    frames      frames to read (-1, default: to stop, or to the end)
    start, stop the part to read, in frames; negative ones count from the
                end, as slices do (give frames or stop, not both)
    dtype       "float64" (default), "float32": floats within about
                -1.0..1.0; "int32", "int16": full-scale integers
    always_2d   False (default), True: (frames, channels) also for one channel
    fill_value  None (default), a number: pads to `frames` past the end
    out         a numpy array to fill instead of a new one
    rate        "full" (default), "half", "quarter": the PCM at the stream's
                rate, half or a quarter of it
    precision   "reference" (default): full accuracy; "integer", "floating",
                "mixed", "quick": the settings' four 16-bit arithmetics
    output      "stereo" (default); "mono": the channels mixed; "left",
                "right": one of them (a single-channel stream gives one)
    crc         "verify" (default): a frame whose CRC-16 fails is concealed
                and counted; "ignore": CRCs are not checked
    dab         False (default); True: DAB audio, its ScF-CRC is checked
    deemphasis  "auto" (default): a stream declaring pre-emphasis is
                de-emphasised; "off": its samples as they are
    (SoundFile.counters gives the damage and CRC counts of a read.)

    Raises QuarvelError when the input holds no Layer II stream, OSError
    when it cannot be read, TypeError for an input of another kind,
    ValueError for an option out of range.
    """
    with SoundFile(file, rate=rate, precision=precision, output=output, crc=crc, dab=dab,
                   deemphasis=deemphasis) as f:
        frames = _start(f, start, stop, frames)
        return f.read(frames, dtype, always_2d, fill_value, out), f.samplerate


def blocks(
    file: Source | int,
    blocksize: int | None = None,
    overlap: int = 0,
    frames: int = -1,
    start: int = 0,
    stop: int | None = None,
    dtype: DType | Any = "float64",
    always_2d: bool = False,
    fill_value: float | None = None,
    out: Any = None,
    *,
    rate: Rate = "full",
    precision: Precision = "reference",
    output: Output = "stereo",
    crc: Crc = "verify",
    dab: bool = False,
    deemphasis: Deemphasis = "auto",
) -> Iterator[Any]:
    """Yields a stream in blocks, as soundfile.blocks does: `blocksize`
    frames each, every block `blocksize - overlap` frames after the one
    before (SoundFile.blocks says more).

    file, frames, start, stop, dtype, always_2d, fill_value, out: as read
    dtype       "float64" (default), "float32", "int32", "int16"
    rate        "full" (default), "half", "quarter"
    precision   "reference" (default), "integer", "floating", "mixed", "quick"
    output      "stereo" (default), "mono", "left", "right"
    crc         "verify" (default), "ignore"
    dab         False (default), True
    deemphasis  "auto" (default), "off"
    """
    with SoundFile(file, rate=rate, precision=precision, output=output, crc=crc, dab=dab,
                   deemphasis=deemphasis) as f:
        frames = _start(f, start, stop, frames)
        yield from f.blocks(blocksize, overlap, frames, dtype, always_2d, fill_value, out)
