# SPDX-License-Identifier: BSD-2-Clause
"""quarvel.info and python3 -m quarvel against `quarvel info`."""

import json
import os
import sys
import unittest

from support import CHORD, COMMAND, ROOT, data, run

import quarvel

# Around the stream: tags, a wrapper, junk, a second stream after the first.
STREAMS = [
    CHORD,
    data("mpeg1_48k_free_200.mp2"),
    data("mpeg2_22k_stereo_64_padded.mp2"),
    data("mpeg1_48k_joint_160_crc.mp2"),
    data("realworld/apev2_id3v1_end.mp2"),
    data("realworld/id3v2_padding.mp2"),
    data("realworld/bwf_bext.wav"),
    data("realworld/damaged_midframe.mp2"),
    data("realworld/join_44k_then_22k.mp2"),
    data("realworld/mode_mono_then_stereo.mp2"),
    data("realworld/vbr_twolame.mp2"),
]
REFUSED = [data("realworld/layer3.mp3"), data("realworld/program_stream.mpg"), os.path.join(ROOT, "README.md")]


def module(*arguments, stdin=None):
    return run(sys.executable, "-m", "quarvel", *arguments, stdin=stdin)


class Info(unittest.TestCase):
    # quarvel.info's names for the command's JSON fields
    SAME = {
        "sample_rate": "sample_rate",
        "bit_rate": "bit_rate",
        "samples": "duration_ts",
        "frames": "nb_frames",
        "file_length": "size",
        "frame_length": "frame_length",
        "frames_concealed": "frames_concealed",
        "bytes_skipped": "bytes_skipped",
        "stream_start": "stream_start",
        "stream_end": "stream_end",
    }

    def test_fields_against_the_command(self):
        for path in STREAMS:
            with self.subTest(path=path):
                status, out, _ = run(COMMAND, "info", "--json", path)
                self.assertEqual(status, 0)
                expected = json.loads(out)
                facts = quarvel.info(path)
                for ours, theirs in self.SAME.items():
                    self.assertEqual(facts[ours], expected[theirs], ours)
                self.assertEqual(facts["duration_us"] / 1e6, float(expected["duration"]))
                self.assertEqual(facts["estimated_duration_ms"] / 1000, expected["estimated_duration"])
                self.assertEqual(facts["version"], int(expected["mpeg_version"]))
                self.assertEqual(bool(facts["crc"]), expected["crc"])
                self.assertEqual(bool(facts["free_format"]), expected["free_format"])

    def test_bytes_as_a_path(self):
        with open(CHORD, "rb") as f:
            self.assertEqual(quarvel.info(f.read()), quarvel.info(CHORD))

    def test_refused(self):
        with self.assertRaises(quarvel.QuarvelError) as caught:
            quarvel.info(REFUSED[0])
        self.assertEqual(caught.exception.text, "MPEG Layer III audio is not decoded")


class Module(unittest.TestCase):
    """python3 -m quarvel prints what `quarvel info` prints, on both streams, with its exit status."""

    def assertSameAsCommand(self, *arguments, stdin=None):
        if stdin is not None:
            with open(stdin, "rb") as a, open(stdin, "rb") as b:
                self.assertEqual(module(*arguments, stdin=a), run(COMMAND, "info", *arguments, stdin=b))
        else:
            self.assertEqual(module(*arguments), run(COMMAND, "info", *arguments))

    def test_each_stream(self):
        for path in STREAMS + REFUSED:
            for form in ([], ["--json"]):
                with self.subTest(path=path, form=form):
                    self.assertSameAsCommand(*form, path)

    def test_several_files_and_standard_input(self):
        several = [CHORD, REFUSED[0], data("no such file.mp2"), data("realworld/damaged_cut.mp2")]
        self.assertSameAsCommand(*several)
        self.assertSameAsCommand("--json", *several)
        self.assertSameAsCommand("-", stdin=data("realworld/id3v2_padding.mp2"))


if __name__ == "__main__":
    unittest.main()
