# SPDX-License-Identifier: BSD-2-Clause
"""The shared library through ctypes: its records, prototypes and where it is found."""

import ctypes
import ctypes.util
import glob
import importlib
import os
import threading
from typing import Literal

OK = 0
NEED_INPUT = 1
END = 2
INPUT_FULL = 3

RATES = {"full": 0, "half": 1, "quarter": 2}
PRECISIONS = {"integer": 0, "floating": 1, "mixed": 2, "quick": 3, "reference": 4}
OUTPUTS = {"stereo": 0, "mono": 1, "left": 2, "right": 3}
FORMATS = {"s16": 0, "s24": 1, "s32": 2, "f32": 3}
FRAME_SAMPLES = 1152
CRCS = {"verify": 0, "ignore": 1}
DEEMPHASES = {"auto": 0, "off": 1}
FORMAT_NAMES = {value: name for name, value in FORMATS.items()}
SAMPLE_BYTES = {"s16": 2, "s24": 3, "s32": 4, "f32": 4}

WRAPPER_RIFF = 1
WRAPPER_BWF = 2
TAG_ID3V2 = 1
TAG_ID3V1 = 2
TAG_APEV2 = 4
CHANGES_BIT_RATE = 1
CHANGES_MODE = 2


class Structure(ctypes.Structure):
    """A record whose first field, struct_size, is set to its own size."""

    def __init__(self):
        super().__init__()
        self.struct_size = ctypes.sizeof(self)

    def as_dict(self):
        return {name: getattr(self, name) for name, _ in self._fields_ if name != "struct_size"}


class Options(Structure):
    _fields_ = [
        ("struct_size", ctypes.c_uint32),
        ("rate", ctypes.c_int32),
        ("precision", ctypes.c_int32),
        ("output", ctypes.c_int32),
        ("format", ctypes.c_int32),
        ("on_frame", ctypes.c_void_p),
        ("frame_context", ctypes.c_void_p),
        ("crc", ctypes.c_int32),
        ("dab", ctypes.c_int32),
        ("deemphasis", ctypes.c_int32),
    ]


class StreamInfo(Structure):
    _fields_ = [
        ("struct_size", ctypes.c_uint32),
        ("version", ctypes.c_int32),
        ("layer", ctypes.c_int32),
        ("sample_rate", ctypes.c_uint32),
        ("mode", ctypes.c_int32),
        ("mode_extension", ctypes.c_int32),
        ("bit_rate", ctypes.c_uint32),
        ("free_format", ctypes.c_int32),
        ("crc", ctypes.c_int32),
        ("emphasis", ctypes.c_int32),
        ("frame_length", ctypes.c_uint32),
        ("output_rate", ctypes.c_uint32),
        ("output_channels", ctypes.c_int32),
        ("format", ctypes.c_int32),
        ("frame_bytes", ctypes.c_uint32),
        ("wrapper", ctypes.c_int32),
        ("tags", ctypes.c_int32),
    ]


class Counters(Structure):
    _fields_ = [
        ("struct_size", ctypes.c_uint32),
        ("frames_decoded", ctypes.c_uint64),
        ("frames_concealed", ctypes.c_uint64),
        ("bytes_skipped", ctypes.c_uint64),
        ("subband_saturations", ctypes.c_uint64),
        ("samples_clipped", ctypes.c_uint64),
        ("crc_errors", ctypes.c_uint64),
        ("scf_crc_errors", ctypes.c_uint64),
        ("crc_unchecked", ctypes.c_uint64),
    ]


class Scan(Structure):
    _fields_ = [
        ("struct_size", ctypes.c_uint32),
        ("frames", ctypes.c_uint64),
        ("samples", ctypes.c_uint64),
        ("sample_rate", ctypes.c_uint32),
        ("duration_us", ctypes.c_uint64),
        ("frames_concealed", ctypes.c_uint64),
        ("bytes_skipped", ctypes.c_uint64),
        ("stream_start", ctypes.c_uint64),
        ("stream_end", ctypes.c_uint64),
        ("wrapper", ctypes.c_int32),
        ("tags", ctypes.c_int32),
        ("changes", ctypes.c_int32),
        ("streamed", ctypes.c_int32),
        ("multichannel", ctypes.c_uint32),
        ("multilingual", ctypes.c_uint32),
        ("multichannel_frames", ctypes.c_uint64),
    ]


_size_p = ctypes.POINTER(ctypes.c_size_t)
_u64_p = ctypes.POINTER(ctypes.c_uint64)
_PROTOTYPES = {
    "quarvel_status_text": (ctypes.c_char_p, [ctypes.c_int]),
    "quarvel_version_string": (ctypes.c_char_p, []),
    "quarvel_version": (ctypes.c_uint32, []),
    "quarvel_options_init_sized": (ctypes.c_int, [ctypes.POINTER(Options), ctypes.c_size_t]),
    "quarvel_decoder_create": (ctypes.c_int, [ctypes.POINTER(Options), ctypes.POINTER(ctypes.c_void_p)]),
    "quarvel_decoder_destroy": (None, [ctypes.c_void_p]),
    "quarvel_decoder_feed": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t, _size_p]),
    "quarvel_decoder_finish": (ctypes.c_int, [ctypes.c_void_p]),
    "quarvel_decoder_read": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t, _size_p]),
    "quarvel_decoder_restart": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_uint32]),
    "quarvel_decoder_stream_info": (ctypes.c_int, [ctypes.c_void_p, ctypes.POINTER(StreamInfo)]),
    "quarvel_decoder_error_text": (ctypes.c_char_p, [ctypes.c_void_p]),
    "quarvel_decoder_counters": (ctypes.c_int, [ctypes.c_void_p, ctypes.POINTER(Counters)]),
    "quarvel_scan_memory": (
        ctypes.c_int,
        [ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(Scan), _u64_p, ctypes.c_size_t],
    ),
    "quarvel_scan_file": (ctypes.c_int, [ctypes.c_char_p, ctypes.POINTER(Scan), _u64_p, ctypes.c_size_t]),
    "quarvel_estimate_duration_memory": (
        ctypes.c_int,
        [ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(ctypes.c_uint32)],
    ),
    "quarvel_estimate_duration_file": (ctypes.c_int, [ctypes.c_char_p, ctypes.POINTER(ctypes.c_uint32)]),
    "quarvel_decoder_seek": (ctypes.c_int, [ctypes.c_void_p, _u64_p, ctypes.c_uint64, ctypes.c_uint64, _u64_p]),
}


def _candidates():
    """Where the library is looked for when no path is given, in order."""
    named = os.environ.get("QUARVEL_LIBRARY")
    if named:
        yield named
        return
    here = os.path.dirname(os.path.abspath(__file__))
    yield from sorted(glob.glob(os.path.join(here, "libquarvel.so*")))
    try:
        # What `cmake --install` installed with the module (it writes this file).
        installed = importlib.import_module("._location", __package__).LIBRARY
    except ImportError:
        pass
    else:
        yield installed
    # Run from the source tree (python/quarvel): its build trees.
    root = os.path.dirname(os.path.dirname(here))
    if os.path.exists(os.path.join(root, "include", "quarvel", "decoder.h")):
        for tree in ("build", "build/release"):
            path = os.path.join(root, tree, "libquarvel.so")
            if os.path.exists(path):
                yield path
    found = ctypes.util.find_library("quarvel")
    if found:
        yield found
    yield "libquarvel.so.0"


def _open(path):
    # CDLL lets go of the interpreter lock for the length of every call.
    library = ctypes.CDLL(path)
    for name, (result, arguments) in _PROTOTYPES.items():
        function = getattr(library, name)
        function.restype = result
        function.argtypes = arguments
    return library


_lock = threading.Lock()
_library = None


def load_library(path=None):
    """Loads the shared library (once), from `path` when given, and returns it.

    Without a path: $QUARVEL_LIBRARY, then a libquarvel.so beside this module
    (a wheel's), then the one `cmake --install` installed with it, then the build tree when run from the source tree, then the system's
    (ctypes.util.find_library, libquarvel.so.0). A path given later replaces
    the library for the decoders made after the call.
    """
    global _library
    with _lock:
        if path is not None:
            _library = _open(path)
        elif _library is None:
            errors = []
            for candidate in _candidates():
                try:
                    _library = _open(candidate)
                    break
                except OSError as error:
                    errors.append(str(error))
            else:
                raise OSError("libquarvel not found (set QUARVEL_LIBRARY to its path): " + "; ".join(errors))
        return _library


# The option values as the Python calls take them (type hints).
Rate = Literal["full", "half", "quarter"]
Precision = Literal["integer", "floating", "mixed", "quick", "reference"]
Output = Literal["stereo", "mono", "left", "right"]
SampleFormat = Literal["s16", "s24", "s32", "f32"]
Crc = Literal["verify", "ignore"]
Deemphasis = Literal["auto", "off"]
PcmForm = Literal["bytes", "array", "numpy"]
DType = Literal["float64", "float32", "int32", "int16"]
