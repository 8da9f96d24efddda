#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The accuracy harness with its thresholds: quarvel's PCM against mpg123 and
# the ideal (double-precision) synthesis of the same subband samples.
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
source "$(dirname "$0")/../lib/checks.sh"

require_tools mpg123 sox python3
build=$QUARVEL_BUILD
cmake --build "$build" -j "$JOBS" --target quarvel_cli pcm_compare reference_decode >/dev/null
python3 "$QUARVEL_ROOT/scripts/accuracy" --build "$build" --check
