# SPDX-License-Identifier: BSD-2-Clause
"""The metadata is in pyproject.toml; this only says what kind of wheel it is.

The module loads libquarvel through ctypes, so a wheel of it alone is pure
Python and finds the installed library. A wheel that carries the library:

    cp build/libquarvel.so.0 python/quarvel/ && pip wheel --no-build-isolation ./python

The library goes in as package data (the module looks beside itself first),
and then the wheel is one for this platform, since the library is machine
code.
"""

import glob
import os

from setuptools import setup
from setuptools.dist import Distribution

_HERE = os.path.dirname(os.path.abspath(__file__))


class _Distribution(Distribution):
    def has_ext_modules(self):
        return bool(glob.glob(os.path.join(_HERE, "quarvel", "libquarvel.so*")))


setup(distclass=_Distribution)
