# SPDX-License-Identifier: BSD-2-Clause
"""MPEG-1 and MPEG-2 (lower sampling frequencies) audio Layer II decoding.

Read a stream as soundfile reads a sound file:

    import quarvel
    data, samplerate = quarvel.read("song.mp2")              # float64, (frames, 2)
    data, samplerate = quarvel.read("song.mp2", start=44100, stop=88200, dtype="int16")
    print(quarvel.info("song.mp2").duration)
    for block in quarvel.blocks("song.mp2", blocksize=4096, overlap=512):
        ...
    with quarvel.SoundFile("song.mp2") as f:
        f.seek(f.frames // 2)
        half = f.read()

or decode it to PCM of the library's formats, whole or in chunks:

    pcm, facts = quarvel.decode("song.mp2")                # bytes of 16-bit PCM
    pcm, facts = quarvel.decode(data, format="f32", pcm="numpy")

The decode options, taken as keywords by every call:
  rate       "full" (default), "half", "quarter": the output sample rate is
             the stream's, half or a quarter of it;
  precision  "reference" (default, as `quarvel decode`): full accuracy in
             single precision; "integer", "floating", "mixed", "quick": the
             settings' four arithmetics, 16-bit at heart;
  output     "stereo" (default), "mono" (the two channels mixed), "left",
             "right" (one channel); a single-channel stream gives one;
  crc        "verify" (default): a frame whose CRC-16 fails is concealed and
             counted in crc_errors (a stream whose CRCs are all wrong, as some
             encoders write them, is decoded unchecked and counted in
             crc_unchecked); "ignore": CRCs are neither checked nor counted;
  dab        False (default), True: the stream is DAB audio, its ScF-CRC is
             checked (scf_crc_errors).
  deemphasis "auto" (default): a stream whose header declares pre-emphasis
             (50/15 us, CCITT J.17) is de-emphasised, at every rate; "off":
             its samples as the stream holds them.
decode and Decoder also take format="s16" (default), "s24", "s32", "f32" and
pcm= (below); read, blocks and SoundFile take dtype="float64" (default),
"float32", "int32", "int16" instead, with numpy arrays as soundfile gives
them (int32 and int16 full scale) or, without numpy, quarvel.Samples.

decode's and Decoder's PCM comes as `pcm=` asks:
  "bytes"  (default) interleaved little-endian samples of the format;
  "array"  an array.array of samples: 'h' for s16, 'i' for s24 and s32
           (s24 widened to 32-bit integers of the same value), 'f' for f32;
  "numpy"  a numpy array shaped (frames, channels) of int16, int32 (s24
           widened as above) or float32; needs numpy. (An empty one from
           Decoder.feed before the first frame has the channels of the
           output choice: 2 for stereo, else 1.)

Input: a path, bytes-like data, or a binary file object (read to its end).
Errors raise QuarvelError, whose `status` is the library's result and whose
text says what the input was found to be; an option out of range raises
ValueError.

Threads: the library lets go of the interpreter lock in every call, so
decoders in different threads decode at the same time. One Decoder or
SoundFile is used by one thread at a time.

The library is $QUARVEL_LIBRARY, else one beside this module (a wheel that
carries it, or the place `cmake --install` recorded), else the source
tree's build, else the system's libquarvel.so.0.
"""

from __future__ import annotations

import array
import ctypes
import io
import os
import sys

from typing import Any, Iterator, Union

from . import _library as _c
from ._library import Crc, Deemphasis, DType, Output, PcmForm, Precision, Rate, SampleFormat

__all__ = [
    "SEEK_CUR",
    "SEEK_END",
    "SEEK_SET",
    "Decoder",
    "Info",
    "QuarvelError",
    "Samples",
    "SoundFile",
    "blocks",
    "decode",
    "info",
    "load_library",
    "read",
    "version",
]

load_library = _c.load_library
_READ_BYTES = 1 << 16  # more than the largest frame of PCM: frames are decoded straight into it
_FILE_BLOCK = 1 << 20


class QuarvelError(Exception):
    """A decoding or reading error: `status` (negative), `status_text`, `text`."""

    def __init__(self, status: int, text: str, status_text: str | None = None) -> None:
        super().__init__(text)
        self.status = status
        self.text = text
        self.status_text = status_text if status_text is not None else text


def version() -> str:
    """The library's version, "MAJOR.MINOR.PATCH"."""
    return _c.load_library().quarvel_version_string().decode()


def _choice(table, value, what):
    try:
        return table[str(value).lower()]
    except KeyError:
        raise ValueError(f"{what} must be one of {', '.join(table)}, not {value!r}") from None


_ARRAY_TYPES = {"s16": "h", "s24": "i", "s32": "i", "f32": "f"}
_NUMPY_TYPES = {"s16": "<i2", "s24": "<i4", "s32": "<i4", "f32": "<f4"}
_SIGN_OF_TOP_BYTE = bytes(0 if b < 0x80 else 0xFF for b in range(256))


def _widen_s24(data):
    """Three-byte samples as four-byte ones of the same value."""
    wide = bytearray(len(data) // 3 * 4)
    for i in range(3):
        wide[i::4] = data[i::3]
    wide[3::4] = data[2::3].translate(_SIGN_OF_TOP_BYTE)
    return bytes(wide)


def _convert(data, form, sample_format, channels):
    if form == "bytes":
        return bytes(data)
    if sample_format == "s24":
        data = _widen_s24(data)
    if form == "array":
        samples = array.array(_ARRAY_TYPES[sample_format])
        samples.frombytes(data)
        if sys.byteorder == "big":
            samples.byteswap()
        return samples
    if form == "numpy":
        import numpy

        samples = numpy.frombuffer(bytes(data), dtype=_NUMPY_TYPES[sample_format])
        return samples.astype(samples.dtype.newbyteorder("="), copy=False).reshape(-1, max(channels, 1))
    raise ValueError(f"pcm must be bytes, array or numpy, not {form!r}")


class Decoder:
    """A decoder for one stream, fed in chunks of any size.

        with quarvel.Decoder(precision="integer") as d:
            for chunk in chunks:
                play(d.feed(chunk))
            play(d.finish())

    rate       "full" (default), "half", "quarter"
    precision  "reference" (default), "integer", "floating", "mixed", "quick"
    output     "stereo" (default), "mono", "left", "right"
    format     "s16" (default), "s24", "s32", "f32"
    pcm        "bytes" (default), "array", "numpy"
    crc        "verify" (default), "ignore"
    dab        False (default), True
    deemphasis "auto" (default), "off"
    (The module's help says what each value does.)
    """

    def __init__(
        self,
        *,
        rate: Rate = "full",
        precision: Precision = "reference",
        output: Output = "stereo",
        format: SampleFormat = "s16",
        pcm: PcmForm = "bytes",
        crc: Crc = "verify",
        dab: bool = False,
        deemphasis: Deemphasis = "auto",
    ) -> None:
        if pcm not in ("bytes", "array", "numpy"):
            raise ValueError(f"pcm must be bytes, array or numpy, not {pcm!r}")
        options = _c.Options()
        self._lib = _c.load_library()
        self._check(self._lib.quarvel_options_init_sized(ctypes.byref(options), ctypes.sizeof(options)))
        options.rate = _choice(_c.RATES, rate, "rate")
        options.precision = _choice(_c.PRECISIONS, precision, "precision")
        options.output = _choice(_c.OUTPUTS, output, "output")
        options.format = _choice(_c.FORMATS, format, "format")
        options.crc = _choice(_c.CRCS, crc, "crc")
        options.dab = 1 if dab else 0
        options.deemphasis = _choice(_c.DEEMPHASES, deemphasis, "deemphasis")
        self._format = _c.FORMAT_NAMES[options.format]
        self._pcm = pcm
        self._output = str(output).lower()
        self._handle = ctypes.c_void_p()
        self._check(self._lib.quarvel_decoder_create(ctypes.byref(options), ctypes.byref(self._handle)))
        self._buffer = ctypes.create_string_buffer(_READ_BYTES)
        self._view = memoryview(self._buffer).cast("B")
        self._written = ctypes.c_size_t()

    def _check(self, status):
        if status < 0:
            status_text = self._lib.quarvel_status_text(status).decode()
            text = ""
            if getattr(self, "_handle", None):
                text = self._lib.quarvel_decoder_error_text(self._handle).decode()
            raise QuarvelError(status, text or status_text, status_text)
        return status

    def _live(self):
        if not self._handle:
            raise ValueError("the decoder is closed")
        return self._handle

    def _drain(self, out):
        """Reads out all the PCM there is; the last result (NEED_INPUT or END)."""
        handle = self._live()
        while True:
            status = self._check(
                self._lib.quarvel_decoder_read(handle, self._buffer, _READ_BYTES, ctypes.byref(self._written))
            )
            if status != _c.OK:
                return status
            out += self._view[: self._written.value]

    def _out(self, data):
        info = self.info
        # Before the first frame (when there is no PCM yet) the channels are
        # the output choice's; a single-channel stream later gives one.
        channels = info["output_channels"] if info else 2 if self._output == "stereo" else 1
        return _convert(data, self._pcm, self._format, channels)

    def _feed_bytes(self, chunk):
        """As feed, giving bytes."""
        handle = self._live()
        data = chunk if isinstance(chunk, bytes) else bytes(chunk)
        address = ctypes.cast(ctypes.c_char_p(data), ctypes.c_void_p).value
        taken = ctypes.c_size_t()
        out = bytearray()
        at = 0
        while True:
            status = self._lib.quarvel_decoder_feed(handle, address + at, len(data) - at, ctypes.byref(taken))
            self._check(status)
            at += taken.value
            before = len(out)
            self._drain(out)
            if at >= len(data):
                return out
            if status == _c.INPUT_FULL and taken.value == 0 and len(out) == before:
                raise QuarvelError(_c.INPUT_FULL, "the decoder takes no more input and gives no PCM")

    def _finish_bytes(self):
        """As finish, giving bytes."""
        self._check(self._lib.quarvel_decoder_finish(self._live()))
        out = bytearray()
        self._drain(out)
        return out

    def feed(self, chunk: bytes | bytearray | memoryview) -> Any:
        """Decodes a chunk of the stream (bytes-like); the PCM it completes."""
        return self._out(self._feed_bytes(chunk))

    def finish(self) -> Any:
        """Says that the stream has ended; the rest of its PCM."""
        return self._out(self._finish_bytes())

    @property
    def info(self) -> dict[str, Any] | None:
        """The stream facts once the first frame is known (else None): the
        fields of quarvel_stream_info, with `format` by its name."""
        facts = _c.StreamInfo()
        if self._lib.quarvel_decoder_stream_info(self._live(), ctypes.byref(facts)) != _c.OK:
            return None
        result = facts.as_dict()
        result["format"] = _c.FORMAT_NAMES[facts.format]  # the format asked for: always one of FORMATS
        return result

    @property
    def counters(self) -> dict[str, int]:
        """frames_decoded, frames_concealed, bytes_skipped, subband_saturations,
        samples_clipped, crc_errors, scf_crc_errors, crc_unchecked (protected
        frames decoded unchecked because the stream's CRCs are all wrong; 0
        where the library does not count them)."""
        counters = _c.Counters()
        self._check(self._lib.quarvel_decoder_counters(self._live(), ctypes.byref(counters)))
        return counters.as_dict()

    def close(self) -> None:
        if self._handle:
            self._lib.quarvel_decoder_destroy(self._handle)
            self._handle = ctypes.c_void_p()

    def __enter__(self) -> Decoder:
        return self

    def __exit__(self, *exception: object) -> None:
        self.close()

    def __del__(self):
        if getattr(self, "_handle", None):
            self.close()


Source = Union[str, "os.PathLike[str]", bytes, bytearray, memoryview, Any]


def _blocks(source):
    """The input in blocks: a path read piece by piece, bytes-like data, or a binary file object."""
    if isinstance(source, (str, os.PathLike)):
        with open(source, "rb") as f:
            while block := f.read(_FILE_BLOCK):
                yield block
    elif isinstance(source, (bytes, bytearray, memoryview)):
        yield source
    else:
        read = _binary_reader(source)
        while block := read(_FILE_BLOCK):
            yield block


def _binary_reader(source):
    """The read method of a binary file object, or a TypeError that says what is taken."""
    read = getattr(source, "read", None)
    if not callable(read):
        raise TypeError(
            f"expected a path, bytes-like data or a binary file object, not {type(source).__name__}"
        )
    if isinstance(source, io.TextIOBase):
        raise TypeError("the file object is open in text mode: open it with 'rb'")
    return read


def decode(
    source: Source,
    *,
    rate: Rate = "full",
    precision: Precision = "reference",
    output: Output = "stereo",
    format: SampleFormat = "s16",
    pcm: PcmForm = "bytes",
    crc: Crc = "verify",
    dab: bool = False,
    deemphasis: Deemphasis = "auto",
) -> tuple[Any, dict[str, Any]]:
    """Decodes a whole stream: a path, bytes-like data or a binary file object.

    Returns (pcm, facts): the PCM in the form pcm= asks, and the stream facts
    (Decoder.info) and the counters (Decoder.counters: damage, crc_errors,
    scf_crc_errors) in one dict.

    rate       "full" (default), "half", "quarter"
    precision  "reference" (default), "integer", "floating", "mixed", "quick"
    output     "stereo" (default), "mono", "left", "right"
    format     "s16" (default), "s24", "s32", "f32"
    pcm        "bytes" (default), "array", "numpy"
    crc        "verify" (default), "ignore"
    dab        False (default), True
    deemphasis "auto" (default), "off"
    (The module's help says what each value does.)
    """
    with Decoder(rate=rate, precision=precision, output=output, format=format, pcm="bytes", crc=crc, dab=dab,
                 deemphasis=deemphasis) as d:
        parts = [d._feed_bytes(block) for block in _blocks(source)]
        parts.append(d._finish_bytes())
        facts = d.info
        if facts is None:  # finish raises first
            raise QuarvelError(_c.END, "the stream ended before its first frame")
        facts.update(d.counters)
        return _convert(b"".join(parts), pcm, facts["format"], facts["output_channels"]), facts


from ._info import Info, info  # noqa: E402  (they use Decoder)
from ._reader import SEEK_CUR, SEEK_END, SEEK_SET, Samples, SoundFile, blocks, read  # noqa: E402
