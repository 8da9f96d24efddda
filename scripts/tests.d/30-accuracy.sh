#!/usr/bin/env bash
# The accuracy harness with its thresholds: quarvel's PCM against mpg123 and
# the ideal (double-precision) synthesis of the same subband samples.
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"

for tool in mpg123 sox python3; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "accuracy: $tool is not installed; skipped" >&2
        exit 0
    fi
done
build=${QUARVEL_BUILD:-$QUARVEL_ROOT/build/release}
cmake --build "$build" -j "$JOBS" --target quarvel_cli pcm_compare reference_decode >/dev/null
python3 "$QUARVEL_ROOT/scripts/accuracy" --build "$build" --check
