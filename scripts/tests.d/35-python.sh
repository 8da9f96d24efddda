#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The Python module (python/quarvel) over the normal build's shared library:
# its decode against `quarvel decode`, incremental feeding, two threads at
# once, errors, and `python3 -m quarvel` against `quarvel info`. The numpy
# form is tested where numpy is installed.
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"

require_tools python3
cmake --build "$QUARVEL_BUILD" -j "$JOBS" --target quarvel quarvel_cli > /dev/null
export QUARVEL_LIBRARY=$QUARVEL_BUILD/libquarvel.so QUARVEL_COMMAND=$QUARVEL_BUILD/quarvel
python3 -c 'import numpy' 2> /dev/null || echo "35-python: numpy is not installed; its form is not tested"
cd "$QUARVEL_ROOT/python"
python3 -m unittest discover -s tests -t tests
