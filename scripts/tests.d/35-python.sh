#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The Python module (python/quarvel) over the normal build's shared library,
# as users get it: installed with one offline pip command into a fresh
# virtualenv, whose interpreter then runs the tests against that copy (the
# decode against `quarvel decode`, read/blocks/SoundFile against soundfile
# reading the command's WAV files, incremental feeding, threads, errors,
# `python3 -m quarvel` against `quarvel info`); a wheel that carries the
# library; and `cmake --install` of the module beside the library.
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"

require_tools python3
# Debian's own interpreter: python3-venv, -setuptools, -wheel, -numpy and
# -soundfile serve it, whichever python3 comes first on the path.
py=/usr/bin/python3
[ -x "$py" ] || skip "Debian's python3 is not installed"
"$py" -c 'import ensurepip, setuptools, wheel' 2> /dev/null ||
    skip "python3-venv, python3-setuptools or python3-wheel is not installed"
"$py" -c 'import numpy, soundfile' 2> /dev/null ||
    skip_part "python3-numpy or python3-soundfile is not installed: the soundfile comparison"
# The whole tree: `cmake --install` installs all of it.
cmake --build "$QUARVEL_BUILD" -j "$JOBS" > /dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Out of the source tree, so that nothing imports python/quarvel by the way.
cd "$work"
# pip builds in the tree it is given: a copy keeps the checkout clean.
mkdir "$work/src"
cp -r "$QUARVEL_ROOT/python" "$work/src/python"
rm -rf "$work/src/python/quarvel/libquarvel.so"* "$work/src/python/build"
# Offline, and only what this machine has: no index, no local links.
export PIP_NO_INDEX=1 PIP_FIND_LINKS= PIP_CONFIG_FILE=/dev/null PIP_DISABLE_PIP_VERSION_CHECK=1

say "35-python: pip install --no-build-isolation into a fresh virtualenv"
# --system-site-packages lends the venv Debian's wheel (which setuptools
# needs to build a wheel), numpy and soundfile; the module is the venv's own.
"$py" -m venv --system-site-packages "$work/venv"
venv=$work/venv/bin/python
"$venv" -m pip install -q --no-build-isolation "$work/src/python"
"$venv" -c 'import sys, quarvel; assert quarvel.__file__.startswith(sys.prefix + "/"), quarvel.__file__
import os; assert os.path.exists(os.path.join(os.path.dirname(quarvel.__file__), "py.typed"))'

export QUARVEL_LIBRARY=$QUARVEL_BUILD/libquarvel.so QUARVEL_COMMAND=$QUARVEL_BUILD/quarvel
tests=$QUARVEL_ROOT/python/tests
QUARVEL_TEST_INSTALLED=1 "$venv" -m unittest discover -s "$tests" -t "$tests"

say "35-python: a wheel that carries the library"
cp "$QUARVEL_BUILD/libquarvel.so.0" "$work/src/python/quarvel/"
"$venv" -m pip wheel -q --no-build-isolation -w "$work/wheels" "$work/src/python"
wheels=("$work/wheels"/quarvel-*.whl)
case ${wheels[0]} in
    *-none-any.whl) echo "35-python: a wheel with the library is tagged pure: ${wheels[0]}" >&2 && exit 1 ;;
esac
"$py" -m venv "$work/bare"
"$work/bare/bin/python" -m pip install -q "${wheels[0]}"
# No numpy in this one: Samples. The library is the wheel's.
(env -u QUARVEL_LIBRARY "$work/bare/bin/python" -c '
import os, sys, quarvel
data, rate = quarvel.read(sys.argv[1], dtype="int16")
assert isinstance(data, quarvel.Samples) and rate == 44100 and data.shape == (264960, 2), (type(data), data.shape)
assert quarvel._library._library._name.startswith(os.path.dirname(quarvel.__file__)), quarvel._library._library._name
' "$QUARVEL_ROOT/samples/chord.mp2")

say "35-python: cmake --install --component python"
cmake --install "$QUARVEL_BUILD" --prefix "$work/prefix" > /dev/null
cmake --install "$QUARVEL_BUILD" --prefix "$work/prefix" --component python > /dev/null
site=$work/prefix/lib/python3/dist-packages
# The module loads the library installed with it: no QUARVEL_LIBRARY, no
# LD_LIBRARY_PATH, and the build tree out of sight.
(env -u QUARVEL_LIBRARY -u LD_LIBRARY_PATH PYTHONPATH="$site" "$py" -c '
import sys, quarvel
name = quarvel._library.load_library()._name
assert name.startswith(sys.argv[1] + "/"), name
assert quarvel.info(sys.argv[2]).frames == 264960
' "$work/prefix" "$QUARVEL_ROOT/samples/chord.mp2")
