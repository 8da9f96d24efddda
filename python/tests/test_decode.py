# SPDX-License-Identifier: BSD-2-Clause
"""Whole-stream and incremental decoding against the quarvel command."""

import array
import importlib.util
import threading
import unittest

from support import CHORD, command_pcm, data

import quarvel

MONO_16K = data("mpeg2_16k_mono_32.mp2")
DAMAGED = data("realworld/damaged_flip.mp2")
RIFF = data("realworld/riff_ffmpeg.wav")
J17 = data("emphasis/mpeg1_48k_stereo_384_emphasis_j17.mp2")


def chunks(payload, size):
    return [payload[i : i + size] for i in range(0, len(payload), size)]


class DecodeMatchesCommand(unittest.TestCase):
    # (stream, keyword options, the command's options)
    CASES = [
        (CHORD, {}, []),
        (DAMAGED, {}, []),
        (RIFF, {}, []),
        (MONO_16K, {"rate": "half", "precision": "integer"}, ["--rate", "half", "--precision", "integer"]),
        (CHORD, {"rate": "half", "precision": "integer"}, ["--rate", "half", "--precision", "integer"]),
        (CHORD, {"format": "f32", "output": "mono"}, ["--format", "f32", "--output", "mono"]),
        (J17, {}, []),
        (J17, {"deemphasis": "off", "rate": "half"}, ["--deemphasis", "off", "--rate", "half"]),
        (
            DAMAGED,
            {"rate": "quarter", "precision": "quick", "format": "s24", "output": "right"},
            ["--rate", "quarter", "--precision", "quick", "--format", "s24", "--output", "right"],
        ),
    ]

    def test_pcm_equals_the_command(self):
        for path, options, flags in self.CASES:
            with self.subTest(path=path, options=options):
                pcm, info = quarvel.decode(path, **options)
                self.assertEqual(pcm, command_pcm(path, *flags))
                self.assertEqual(len(pcm), info["frame_bytes"] * (info["frames_decoded"] + info["frames_concealed"]))

    def test_bytes_and_path_give_the_same(self):
        with open(CHORD, "rb") as f:
            payload = f.read()
        by_path, info_path = quarvel.decode(CHORD)
        for given in (payload, bytearray(payload), memoryview(payload)):
            with self.subTest(kind=type(given).__name__):
                self.assertEqual(quarvel.decode(given), (by_path, info_path))

    def test_info_and_counters(self):
        _, info = quarvel.decode(DAMAGED)
        self.assertEqual(info["sample_rate"], 44100)
        self.assertEqual(info["output_channels"], 2)
        self.assertEqual(info["format"], "s16")
        self.assertEqual((info["frames_decoded"], info["frames_concealed"], info["bytes_skipped"]), (114, 1, 418))
        _, info = quarvel.decode(MONO_16K, rate="quarter", format="s32")
        self.assertEqual((info["version"], info["sample_rate"], info["output_rate"]), (2, 16000, 4000))
        self.assertEqual((info["output_channels"], info["format"], info["frame_bytes"]), (1, "s32", 288 * 4))


class Incremental(unittest.TestCase):
    def test_odd_chunks_equal_the_whole_decode(self):
        for path, size in ((MONO_16K, 1), (CHORD, 7), (CHORD, 417), (DAMAGED, 4093), (CHORD, 65537)):
            with self.subTest(path=path, size=size):
                whole, info = quarvel.decode(path, precision="integer")
                with open(path, "rb") as f:
                    payload = f.read()
                with quarvel.Decoder(precision="integer") as d:
                    self.assertIsNone(d.info)
                    pcm = b"".join(d.feed(c) for c in chunks(payload, size))
                    pcm += d.finish()
                    self.assertEqual(pcm, whole)
                    facts = d.info
                    facts.update(d.counters)
                    self.assertEqual(facts, info)

    def test_pcm_comes_before_the_end(self):
        with open(CHORD, "rb") as f:
            payload = f.read()
        with quarvel.Decoder() as d:
            first = d.feed(payload[: len(payload) // 2])
            self.assertGreater(len(first), 0)
            self.assertEqual(len(first) % d.info["frame_bytes"], 0)

    def test_closed_decoder_refuses(self):
        d = quarvel.Decoder()
        d.close()
        with self.assertRaises(ValueError):
            d.feed(b"\xff\xfd")


class PcmForms(unittest.TestCase):
    def test_array_samples(self):
        # The settings' four precisions carry 16-bit samples in the top bits of the
        # wider integers: every form shows the same values, sign included.
        raw, _ = quarvel.decode(CHORD, precision="integer")
        s16 = array.array("h", raw)
        self.assertTrue(min(s16) < 0 < max(s16))
        for sample_format, shift in (("s16", 0), ("s24", 8), ("s32", 16)):
            with self.subTest(format=sample_format):
                samples, _ = quarvel.decode(CHORD, precision="integer", format=sample_format, pcm="array")
                self.assertEqual(samples.typecode, "h" if shift == 0 else "i")
                self.assertEqual(samples.tolist(), [s << shift for s in s16])
        floats, _ = quarvel.decode(CHORD, precision="integer", format="f32", pcm="array")
        self.assertEqual(floats.tolist(), [s / 32768 for s in s16])

    @unittest.skipUnless(importlib.util.find_spec("numpy"), "numpy is not installed")
    def test_numpy_frames_by_channels(self):
        import numpy

        raw, _ = quarvel.decode(CHORD, precision="integer")
        s16 = numpy.frombuffer(raw, dtype="<i2").reshape(-1, 2)
        for sample_format, dtype, shift in (("s16", numpy.int16, 0), ("s24", numpy.int32, 8)):
            with self.subTest(format=sample_format):
                samples, info = quarvel.decode(CHORD, precision="integer", format=sample_format, pcm="numpy")
                self.assertEqual(samples.dtype, dtype)
                self.assertEqual(samples.shape, (info["frames_decoded"] * 1152, 2))
                numpy.testing.assert_array_equal(samples, s16.astype(numpy.int32) << shift)
        mono, _ = quarvel.decode(MONO_16K, pcm="numpy", format="f32")
        self.assertEqual((mono.dtype, mono.shape[1]), (numpy.float32, 1))
        # Fed in pieces, also those before the first frame is known.
        with quarvel.Decoder(precision="integer", pcm="numpy") as d:
            with open(CHORD, "rb") as f:
                parts = [d.feed(c) for c in chunks(f.read(), 211)] + [d.finish()]
        numpy.testing.assert_array_equal(numpy.concatenate(parts), s16)


class LateFirstFrame(unittest.TestCase):
    # The stream's first frame is 626 bytes: 32052 zero bytes before it put
    # its end at the 32678th byte, the last place it may lie.
    STREAM = data("mpeg1_44k_stereo_192_ffmpeg.mp2")

    def test_found_within_the_first_32678_bytes_and_not_beyond(self):
        with open(self.STREAM, "rb") as f:
            plain = f.read()
        want, _ = quarvel.decode(plain)
        for zeros, found in ((15759, True), (32052, True), (32053, False)):
            late = bytes(zeros) + plain
            with self.subTest(zeros=zeros):
                if not found:
                    with self.assertRaises(quarvel.QuarvelError) as caught:
                        quarvel.decode(late)
                    self.assertEqual(caught.exception.status, -5)
                    continue
                pcm, info = quarvel.decode(late)
                self.assertEqual(pcm, want)
                self.assertEqual(info["bytes_skipped"], zeros)
                with quarvel.Decoder() as d:
                    self.assertEqual(b"".join(d.feed(c) for c in chunks(late, 1000)) + d.finish(), want)
                self.assertEqual(quarvel.info(late)["stream_start"], zeros)


class Errors(unittest.TestCase):
    def test_input_that_is_no_layer_ii_stream(self):
        # (input, status, text)
        cases = [
            (data("realworld/layer3.mp3"), -3, "MPEG Layer III audio is not decoded"),
            (b"no audio here\n" * 1000, -5, None),
            (b"", -5, None),
        ]
        for given, status, text in cases:
            with self.subTest(given=given[:20]):
                with self.assertRaises(quarvel.QuarvelError) as caught:
                    quarvel.decode(given)
                self.assertEqual(caught.exception.status, status)
                self.assertTrue(caught.exception.text)
                if text is not None:
                    self.assertEqual(caught.exception.text, text)
                    self.assertEqual(str(caught.exception), text)

    def test_options_out_of_range(self):
        refused = [{"rate": "double"}, {"precision": "exact"}, {"output": "centre"}, {"format": "s8"}, {"pcm": "list"}]
        for options in refused:
            with self.subTest(options=options):
                with self.assertRaises(ValueError):
                    quarvel.decode(CHORD, **options)

    def test_missing_file(self):
        with self.assertRaises(FileNotFoundError):
            quarvel.decode(data("no such file.mp2"))


class Threads(unittest.TestCase):
    def test_two_streams_at_once(self):
        streams = [(CHORD, {"precision": "reference"}), (DAMAGED, {"precision": "floating", "rate": "half"})]
        alone = [quarvel.decode(path, **options)[0] for path, options in streams]
        payloads = []
        for path, _ in streams:
            with open(path, "rb") as f:
                payloads.append(f.read())
        results = [[] for _ in streams]
        start = threading.Barrier(len(streams))

        def work(index):
            _, options = streams[index]
            start.wait()
            for _ in range(3):
                with quarvel.Decoder(**options) as d:
                    pcm = b"".join(d.feed(c) for c in chunks(payloads[index], 1000)) + d.finish()
                results[index].append(pcm)

        threads = [threading.Thread(target=work, args=(i,)) for i in range(len(streams))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for index, pcm in enumerate(alone):
            self.assertEqual(results[index], [pcm] * 3)


if __name__ == "__main__":
    unittest.main()
