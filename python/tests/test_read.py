# SPDX-License-Identifier: BSD-2-Clause
"""read, info, blocks and SoundFile against soundfile reading the command's WAV files."""

import importlib.util
import io
import os
import pydoc
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

from support import CHORD, ROOT, command_wav, data

import quarvel

HAVE_NUMPY = importlib.util.find_spec("numpy") is not None
HAVE_SOUNDFILE = HAVE_NUMPY and importlib.util.find_spec("soundfile") is not None
if HAVE_NUMPY:
    import numpy
if HAVE_SOUNDFILE:
    import soundfile

MONO_16K = data("mpeg2_16k_mono_32.mp2")
DAMAGED = data("realworld/damaged_flip.mp2")  # one frame slot concealed
RIFF = data("realworld/riff_ffmpeg.wav")
CRC_MONO = data("mpeg1_48k_mono_48_crc.mp2")
ID3V2 = data("realworld/id3v2_picture.mp2")
TAGS_AT_END = data("realworld/apev2_id3v1_end.mp2")
J17 = data("emphasis/mpeg1_48k_stereo_384_emphasis_j17.mp2")


def flags(options):
    """The command's options for keyword options."""
    return [word for name, value in options.items() for word in (f"--{name}", value)]


def payload(path):
    with open(path, "rb") as f:
        return f.read()


class Work(unittest.TestCase):
    def setUp(self):
        work = tempfile.TemporaryDirectory()
        self.addCleanup(work.cleanup)
        self.work = work.name

    def wav(self, path, options, sample_format):
        out = os.path.join(self.work, f"{len(os.listdir(self.work))}.wav")
        command_wav(path, out, "--format", sample_format, *flags(options))
        return out


@unittest.skipUnless(HAVE_SOUNDFILE, "numpy or soundfile is not installed")
class SameAsSoundfile(Work):
    # (stream, options, the WAV's format, dtype, always_2d). The integer
    # precisions' 16-bit samples read as soundfile reads 16-bit WAV data in
    # every dtype (s / 32768, s << 16); reference precision's own roundings
    # as soundfile reads the WAV of that format.
    CASES = [
        (CHORD, {}, "f32", "float64", False),
        (CHORD, {}, "f32", "float32", False),
        (CHORD, {}, "s32", "int32", False),
        (CHORD, {}, "s16", "int16", False),
        (CHORD, {"precision": "quick", "rate": "quarter"}, "s16", "float64", False),
        (MONO_16K, {"rate": "half", "precision": "integer"}, "s16", "float32", False),
        (MONO_16K, {"precision": "integer"}, "s16", "int32", True),
        (DAMAGED, {"output": "mono"}, "f32", "float64", False),
        (DAMAGED, {"output": "left", "precision": "floating"}, "s16", "int32", True),
        (RIFF, {}, "s32", "int32", False),
    ]

    def test_read_equals_soundfile_on_the_commands_wav(self):
        for path, options, sample_format, dtype, always_2d in self.CASES:
            with self.subTest(path=os.path.basename(path), options=options, dtype=dtype):
                wav = self.wav(path, options, sample_format)
                want, want_rate = soundfile.read(wav, dtype=dtype, always_2d=always_2d)
                got, rate = quarvel.read(path, dtype=dtype, always_2d=always_2d, **options)
                self.assertEqual((got.dtype, got.shape, rate), (want.dtype, want.shape, want_rate))
                numpy.testing.assert_array_equal(got, want)

    def test_info_equals_soundfile_info(self):
        for path in (CHORD, MONO_16K, DAMAGED):
            with self.subTest(path=os.path.basename(path)):
                want = soundfile.info(self.wav(path, {}, "s16"))
                got = quarvel.info(path)
                self.assertEqual(
                    (got.samplerate, got.channels, got.frames, got.duration),
                    (want.samplerate, want.channels, want.frames, want.duration),
                )
                self.assertEqual((got.format, got.subtype), ("MPEG", "MPEG_LAYER_II"))
        damaged = quarvel.info(DAMAGED)
        self.assertEqual((damaged.frames_concealed, damaged.bytes_skipped, damaged.crc), (1, 418, 0))
        self.assertEqual(quarvel.info(CRC_MONO).crc, 1)

    def test_blocks_equal_soundfiles(self):
        wav = self.wav(DAMAGED, {}, "f32")
        # (blocksize, overlap, fill_value): blocks on a frame's edge and
        # across them, the last one short or filled.
        for blocksize, overlap, fill_value in ((4096, 0, None), (10000, 1000, None), (3456, 1152, 0.5), (1, 0, None)):
            with self.subTest(blocksize=blocksize, overlap=overlap, fill_value=fill_value):
                want = list(soundfile.blocks(wav, blocksize, overlap, dtype="float32", fill_value=fill_value))
                got = list(quarvel.blocks(DAMAGED, blocksize, overlap, dtype="float32", fill_value=fill_value))
                self.assertEqual([b.shape for b in got], [b.shape for b in want])
                numpy.testing.assert_array_equal(numpy.concatenate(got), numpy.concatenate(want))
        want = list(soundfile.blocks(wav, 5000, 100, start=20000, stop=60000, dtype="float64"))
        got = list(quarvel.blocks(DAMAGED, 5000, 100, start=20000, stop=60000, dtype="float64"))
        self.assertEqual([b.shape for b in got], [b.shape for b in want])
        numpy.testing.assert_array_equal(numpy.concatenate(got), numpy.concatenate(want))


@unittest.skipUnless(HAVE_NUMPY, "numpy is not installed")
class PartsAndSeeking(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.whole = {path: quarvel.read(path, dtype="int32")[0] for path in (CHORD, DAMAGED, ID3V2, TAGS_AT_END)}

    def test_parts_equal_the_whole_read(self):
        # (stream, start, stop, frames): frame edges, inside frames, the
        # concealed slot of the damaged stream (slot 57 of 1152 frames),
        # counted from the end, past the end; offsets after a long ID3v2
        # tag, and the end before APEv2 and ID3v1 tags.
        n = len(self.whole[CHORD])
        cases = [
            (CHORD, 0, None, 1),
            (CHORD, 1152, 2304, -1),
            (CHORD, 1151, 1153, -1),
            (CHORD, 100000, None, 7000),
            (CHORD, -1000, None, -1),
            (CHORD, n - 1, n + 10, -1),
            (CHORD, n, None, -1),
            (CHORD, 5000, 4000, -1),
            (DAMAGED, 57 * 1152 + 17, 59 * 1152, -1),
            (DAMAGED, 56 * 1152 + 1000, None, -1),
            (DAMAGED, 58 * 1152, None, 10),
            (ID3V2, 5000, 9000, -1),
            (TAGS_AT_END, -3000, None, -1),
        ]
        for path, start, stop, frames in cases:
            with self.subTest(path=os.path.basename(path), start=start, stop=stop, frames=frames):
                whole = self.whole[path]
                got, _ = quarvel.read(path, frames=frames, start=start, stop=stop, dtype="int32")
                end = stop if stop is not None else (None if frames < 0 else (start % len(whole)) + frames)
                numpy.testing.assert_array_equal(got, whole[start:end] if start >= 0 else whole[start:])

    def test_seek_tell_and_a_change_of_dtype(self):
        whole = self.whole[DAMAGED]
        floats, _ = quarvel.read(DAMAGED, dtype="float32")
        with quarvel.SoundFile(DAMAGED) as f:
            self.assertEqual((f.frames, len(f), f.samplerate, f.channels), (len(whole), len(whole), 44100, 2))
            self.assertEqual(f.seek(-300, quarvel.SEEK_END), len(whole) - 300)
            numpy.testing.assert_array_equal(f.read(dtype="int32"), whole[-300:])
            self.assertEqual(f.tell(), len(whole))
            self.assertEqual(len(f.read()), 0)
            f.seek(70000)
            numpy.testing.assert_array_equal(f.read(500, dtype="int32"), whole[70000:70500])
            numpy.testing.assert_array_equal(f.read(500, dtype="float32"), floats[70500:71000])
            self.assertEqual(f.seek(-2000, quarvel.SEEK_CUR), 69000)
            numpy.testing.assert_array_equal(f.read(1, dtype="int32"), whole[69000:69001])
            f.seek(-1, quarvel.SEEK_CUR)  # back into what was decoded already
            numpy.testing.assert_array_equal(f.read(2, dtype="int32"), whole[69000:69002])
            f.seek(0)
            numpy.testing.assert_array_equal(f.read(dtype="int32"), whole)
            for where, whence in ((-1, quarvel.SEEK_SET), (1, quarvel.SEEK_END), (0, 7)):
                with self.assertRaises(ValueError):
                    f.seek(where, whence)

    def test_fill_value_and_out(self):
        whole = self.whole[CHORD]
        with quarvel.SoundFile(CHORD) as f:
            f.seek(-10, quarvel.SEEK_END)
            filled = f.read(25, dtype="int32", fill_value=7)
            numpy.testing.assert_array_equal(filled[:10], whole[-10:])
            self.assertTrue((filled[10:] == 7).all() and filled.shape == (25, 2))
            out = numpy.zeros((1000, 2), dtype=numpy.int32)
            f.seek(2000)
            self.assertIs(f.read(out=out), out)
            numpy.testing.assert_array_equal(out, whole[2000:3000])

    def test_a_whole_read_counts_as_one_decode(self):
        _, facts = quarvel.decode(DAMAGED, format="f32")
        with quarvel.SoundFile(DAMAGED) as f:
            f.read()
            counters = f.counters
        self.assertEqual(counters, {k: facts[k] for k in counters})


@unittest.skipUnless(HAVE_NUMPY, "numpy is not installed")
class Inputs(unittest.TestCase):
    def test_every_kind_of_input_reads_the_same(self):
        want, _ = quarvel.read(DAMAGED, start=30000, stop=50000)
        raw = payload(DAMAGED)
        pipe = subprocess.Popen(["cat", DAMAGED], stdout=subprocess.PIPE)
        self.addCleanup(pipe.wait)
        self.addCleanup(pipe.stdout.close)
        fd = os.open(DAMAGED, os.O_RDONLY)
        kinds = {
            "bytes": raw,
            "bytearray": bytearray(raw),
            "memoryview": memoryview(raw),
            "BytesIO": io.BytesIO(raw),
            "open file": open(DAMAGED, "rb"),
            "pipe": pipe.stdout,
            "descriptor": fd,
            "path-like": __import__("pathlib").Path(DAMAGED),
        }
        for kind, given in kinds.items():
            with self.subTest(kind=kind):
                got, rate = quarvel.read(given, start=30000, stop=50000)
                self.assertEqual(rate, 44100)
                numpy.testing.assert_array_equal(got, want)
            if hasattr(given, "close"):
                given.close()
        self.assertEqual(quarvel.info(io.BytesIO(raw)), quarvel.info(DAMAGED))

    def test_refused_inputs(self):
        readme = os.path.join(ROOT, "README.md")
        # (input, exception, its status or words)
        cases = [
            (readme, quarvel.QuarvelError, -5),
            (payload(data("realworld/layer3.mp3")), quarvel.QuarvelError, "MPEG Layer III audio is not decoded"),
            (b"", quarvel.QuarvelError, -5),
            (open(readme, "r"), TypeError, "rb"),
            ([1, 2, 3], TypeError, "binary file object"),
            (data("no such file.mp2"), FileNotFoundError, None),
        ]
        for given, error, detail in cases:
            for call in (quarvel.read, quarvel.info, quarvel.SoundFile):
                with self.subTest(given=str(given)[:40], call=call.__name__):
                    with self.assertRaises(error) as caught:
                        call(given)
                    if isinstance(detail, int):
                        self.assertEqual(caught.exception.status, detail)
                        self.assertTrue(caught.exception.text)
                    elif detail is not None:
                        self.assertIn(detail, str(caught.exception))
            if hasattr(given, "close"):
                given.close()

    def test_refused_arguments(self):
        cases = [
            (ValueError, lambda: quarvel.read(CHORD, dtype="int8")),
            (ValueError, lambda: quarvel.read(CHORD, rate="double")),
            (ValueError, lambda: quarvel.read(CHORD, crc="sometimes")),
            (ValueError, lambda: quarvel.read(CHORD, deemphasis="on")),
            (ValueError, lambda: quarvel.SoundFile(CHORD, "w")),
            (TypeError, lambda: quarvel.read(CHORD, frames=10, stop=20)),
            (TypeError, lambda: list(quarvel.blocks(CHORD))),
            (ValueError, lambda: list(quarvel.blocks(CHORD, 100, overlap=100))),
        ]
        for error, call in cases:
            with self.subTest(error=error):
                with self.assertRaises(error):
                    call()
        f = quarvel.SoundFile(CHORD)
        f.close()
        with self.assertRaises(ValueError):
            f.read()


class WithoutNumpy(unittest.TestCase):
    @unittest.skipUnless(HAVE_NUMPY, "numpy is not installed")
    def test_samples_hold_what_the_arrays_hold(self):
        # (dtype, always_2d, stream)
        cases = [("float64", False, CHORD), ("int16", False, MONO_16K), ("int32", True, MONO_16K)]
        wanted = [quarvel.read(path, start=1000, stop=9000, dtype=d, always_2d=a)[0] for d, a, path in cases]
        want_blocks = list(quarvel.blocks(DAMAGED, 3000, 500, stop=20000, dtype="float32", fill_value=0))
        with mock.patch.dict(sys.modules, {"numpy": None}):
            got = [quarvel.read(path, start=1000, stop=9000, dtype=d, always_2d=a)[0] for d, a, path in cases]
            got_blocks = list(quarvel.blocks(DAMAGED, 3000, 500, stop=20000, dtype="float32", fill_value=0))
        for want, samples, (dtype, _, _) in zip(wanted, got, cases):
            with self.subTest(dtype=dtype):
                self.assertIsInstance(samples, quarvel.Samples)
                self.assertEqual(samples.shape, want.shape)
                self.assertEqual(samples.tolist(), want.ravel().tolist())
        self.assertEqual([b.shape for b in got_blocks], [b.shape for b in want_blocks])
        self.assertEqual([b.tolist() for b in got_blocks], [b.ravel().tolist() for b in want_blocks])

    def test_samples_at_the_end(self):
        with mock.patch.dict(sys.modules, {"numpy": None}):
            with quarvel.SoundFile(MONO_16K) as f:
                f.seek(-3, quarvel.SEEK_END)
                short = f.read(5, dtype="int16")
                f.seek(-3, quarvel.SEEK_END)
                filled = f.read(5, dtype="int16", fill_value=9)
        self.assertEqual((short.shape, filled.shape), ((3,), (5,)))
        self.assertEqual(filled.tolist(), short.tolist() + [9, 9])


class CrcChoice(unittest.TestCase):
    # A protected stream with one bit of frame 10's bit allocation flipped:
    # the frame's CRC-16 fails.
    @classmethod
    def setUpClass(cls):
        stream = bytearray(payload(CRC_MONO))
        with quarvel.SoundFile(bytes(stream)) as f:
            at = f._offsets[10]
        stream[at + 6] ^= 0x40
        cls.stream = bytes(stream)

    def test_verify_conceals_and_counts_ignore_does_neither(self):
        # (crc, crc_errors, frames_concealed)
        for crc, errors, concealed in (("verify", 1, 1), ("ignore", 0, 0)):
            with self.subTest(crc=crc):
                _, facts = quarvel.decode(self.stream, crc=crc)
                self.assertEqual((facts["crc_errors"], facts["frames_concealed"]), (errors, concealed))
                with quarvel.SoundFile(self.stream, crc=crc) as f:
                    f.read(dtype="int16")
                    self.assertEqual(f.counters["crc_errors"], errors)

    def test_a_stream_whose_crcs_are_all_wrong_is_decoded_unchecked(self):
        # Every frame's CRC word off by one bit, as an encoder that writes
        # them wrongly leaves them: nothing is concealed, every frame counted
        # as unchecked (with verify), the PCM that of the stream unchecked.
        stream = bytearray(payload(CRC_MONO))
        with quarvel.SoundFile(bytes(stream)) as f:
            offsets, frames = f._offsets, len(f._offsets)
        for at in offsets:
            stream[at + 5] ^= 0x01
        clean, _ = quarvel.decode(CRC_MONO, crc="ignore", pcm="bytes")
        # (crc, crc_unchecked)
        for crc, unchecked in (("verify", frames), ("ignore", 0)):
            with self.subTest(crc=crc):
                pcm, facts = quarvel.decode(bytes(stream), crc=crc, pcm="bytes")
                self.assertEqual((facts["crc_errors"], facts["frames_concealed"]), (0, 0))
                self.assertEqual(facts["crc_unchecked"], unchecked)
                self.assertEqual(pcm, clean)


class Help(unittest.TestCase):
    def test_help_lists_every_option_value(self):
        from quarvel import _library as c

        options = [c.RATES, c.PRECISIONS, c.OUTPUTS, c.CRCS]
        calls = {
            quarvel.read: options + [["float64", "float32", "int32", "int16"]],
            quarvel.blocks: options + [["float64", "float32", "int32", "int16"]],
            quarvel.SoundFile: options,
            quarvel.decode: options + [c.FORMATS, ["bytes", "array", "numpy"]],
            quarvel.Decoder: options + [c.FORMATS, ["bytes", "array", "numpy"]],
        }
        for call, tables in calls.items():
            text = pydoc.render_doc(call, renderer=pydoc.plaintext)
            for table in tables:
                for value in table:
                    with self.subTest(call=call.__name__, value=value):
                        self.assertIn(f'"{value}"', text)


def _interleaved(samples):
    """The samples as one flat list, channels interleaved, with or without numpy."""
    return samples.reshape(-1).tolist() if hasattr(samples, "reshape") else list(samples)


class Deemphasis(unittest.TestCase):
    def test_a_seek_reads_what_the_whole_read_gives_and_off_keeps_the_samples(self):
        with quarvel.SoundFile(J17) as f:
            whole = _interleaved(f.read(dtype="float32"))
            # Inside a frame and past the first one: the filter's history is rebuilt.
            for frame in (1000, 3 * 1152 + 17, 20000):
                f.seek(frame)
                self.assertEqual(_interleaved(f.read(dtype="float32")), whole[2 * frame :])
        off, _ = quarvel.read(J17, dtype="float32", deemphasis="off")
        self.assertNotEqual(_interleaved(off), whole)
        self.assertEqual(len(_interleaved(off)), len(whole))


if __name__ == "__main__":
    unittest.main()
