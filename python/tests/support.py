# SPDX-License-Identifier: BSD-2-Clause
"""What the tests share: the streams and the quarvel command they compare with."""

import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MODULE_DIR = os.path.join(ROOT, "python")
# QUARVEL_TEST_INSTALLED=1: the module the interpreter has installed is
# tested (a virtualenv's), not the source tree's.
INSTALLED = os.environ.get("QUARVEL_TEST_INSTALLED") == "1"
if not INSTALLED:
    sys.path.insert(0, MODULE_DIR)
COMMAND = os.environ.get("QUARVEL_COMMAND", os.path.join(ROOT, "build", "quarvel"))

CHORD = os.path.join(ROOT, "samples", "chord.mp2")


def data(name):
    return os.path.join(ROOT, "tests", "data", name)


def command_wav(path, out, *options):
    """Converts a file with `quarvel decode` into the WAV file `out`."""
    subprocess.run([COMMAND, "decode", "-q", *options, path, out], check=True, stderr=subprocess.DEVNULL)


def command_pcm(path, *options):
    """The PCM `quarvel decode` writes for a file, headerless."""
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "out.raw")
        # Damage warnings are the command's business: its standard error is left out.
        subprocess.run(
            [COMMAND, "decode", "-q", "-f", "raw", *options, path, out], check=True, stderr=subprocess.DEVNULL
        )
        with open(out, "rb") as f:
            return f.read()


def run(*arguments, stdin=None):
    """(exit status, standard output, standard error) of a program."""
    environment = dict(os.environ) if INSTALLED else dict(os.environ, PYTHONPATH=MODULE_DIR)
    done = subprocess.run(arguments, stdin=stdin, capture_output=True, env=environment)
    return done.returncode, done.stdout, done.stderr
