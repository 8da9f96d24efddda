#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Installs the normal build into a temporary prefix and builds plain C hosts
# against it: two with pkg-config (the library-wide exports, and the
# decoders of decoder.h alone), one with find_package(quarvel).
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$QUARVEL_BUILD" --prefix "$prefix" >/dev/null
for f in bin/quarvel lib/libquarvel.so include/quarvel/quarvel.h include/quarvel/decoder.h include/quarvel/settings.h include/quarvel/playback.h include/quarvel/export.h lib/pkgconfig/quarvel.pc \
         lib/cmake/quarvel/quarvelConfig.cmake; do
    [ -e "$prefix/$f" ] || { echo "install is missing $f" >&2; exit 1; }
done
# Only the exported functions and hooks are visible in the shared library,
# each in its version node: the library-wide exports of quarvel.h in
# QUARVEL_0, our own extensions (decoder.h, settings.h, playback.h) in QUARVEL_1.
if nm -D --defined-only "$prefix/lib/libquarvel.so" | awk '{print $3}' | grep -v '^_' |
    grep -vE '^([A-Z0-9]+@@QUARVEL_0|quarvel_[a-z0-9_]+@@QUARVEL_1|QUARVEL_[01])$'; then
    echo "libquarvel.so exports internal or unversioned symbols (above)" >&2
    exit 1
fi
# The library and the command need the C and C++ runtimes only: curses and
# cubeb (with the sound servers' clients) are loaded at their first use.
for binary in "$QUARVEL_BUILD/libquarvel.so" "$QUARVEL_BUILD/quarvel"; do
    if ldd "$binary" | grep -Ei 'curses|tinfo|cubeb|pulse|asound'; then
        echo "$binary needs libraries it should load at their first use (above)" >&2
        exit 1
    fi
done

export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
# shellcheck disable=SC2046
cc -std=c11 -Wall -Wextra -Werror -o "$work/c_host" "$QUARVEL_ROOT/tests/host/c_host.c" $(pkg-config --cflags --libs quarvel)
sample=$(ls "$QUARVEL_ROOT"/samples/*.mp2 | head -n 1)
LD_LIBRARY_PATH=$prefix/lib "$work/c_host" "$work/c_host.ini" "$sample" "$work/c_host.wav"
# A host of the decoder header alone (handles fed in pieces, scan, seek).
# shellcheck disable=SC2046
cc -std=c11 -Wall -Wextra -Wpedantic -Werror -o "$work/decoder_host" "$QUARVEL_ROOT/tests/host/decoder_host.c" \
    $(pkg-config --cflags --libs quarvel)
LD_LIBRARY_PATH=$prefix/lib "$work/decoder_host" "$sample"

cmake -S "$QUARVEL_ROOT/tests/host/cmake_consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/consumer" >/dev/null
LD_LIBRARY_PATH=$prefix/lib "$work/consumer/consumer" "$work/consumer.ini"
"$prefix/bin/quarvel" --version
