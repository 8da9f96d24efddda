#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The Debian packages as a distribution would build and a user would get
# them: dpkg-buildpackage in a copy of the tree, dpkg -i, the installed
# command and C hosts built against the installed files, lintian, then
# dpkg --purge (also when something fails), leaving the machine as it was.
# Only the suite's own packages are looked at: others may be installed or
# removed on the machine while it runs.
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
source "$(dirname "$0")/../lib/checks.sh"

packages=(libquarvel0 libquarvel-dev quarvel gstreamer1.0-quarvel python3-quarvel libquarvel-doc)
if [ "$(id -u)" -ne 0 ]; then
    echo "debian package suite: skipped (installing packages needs root)"
    exit 0
fi
installed() { dpkg-query -W -f='${Status}\n' "$1" 2> /dev/null | grep -q ' installed$'; }
for p in "${packages[@]}"; do
    if dpkg-query -W "$p" > /dev/null 2>&1; then
        echo "debian package suite: $p is already known to dpkg; refusing to replace or purge it" >&2
        exit 1
    fi
done

work=$(mktemp -d)
purge() {
    local known=()
    for p in "${packages[@]}"; do dpkg-query -W "$p" > /dev/null 2>&1 && known+=("$p"); done
    [ ${#known[@]} -eq 0 ] || dpkg --purge "${known[@]}" > "$work/purge.log" 2>&1
}
trap 'purge || true; rm -rf "$work"' EXIT

# Build in a copy, out of the way of the other builds (dpkg-buildpackage
# writes beside the source tree and into debian/).
src=$work/src/quarvel
mkdir -p "$src"
if git -C "$QUARVEL_ROOT" rev-parse --git-dir > /dev/null 2>&1; then
    git -C "$QUARVEL_ROOT" ls-files -co --exclude-standard -z | (cd "$QUARVEL_ROOT" && xargs -0 cp --parents -t "$src")
else
    tar -C "$QUARVEL_ROOT" --exclude=./build -cf - . | tar -C "$src" -xf -
fi
start=$(date +%s)
if ! (cd "$src" && DEB_BUILD_OPTIONS="parallel=$JOBS" dpkg-buildpackage -us -uc -b > "$work/build.log" 2>&1); then
    tail -n 40 "$work/build.log" >&2
    echo "FAILED: dpkg-buildpackage -us -uc -b" >&2
    exit 1
fi
echo "packages built in $(($(date +%s) - start)) s"
version=$(cd "$src" && dpkg-parsechangelog -S Version)
debs=()
for p in "${packages[@]}"; do
    arch=$(dpkg --print-architecture)
    case $p in python3-quarvel | libquarvel-doc) arch=all ;; esac
    debs+=("$work/src/${p}_${version}_$arch.deb")
done
check "the packages built" ls "${debs[@]}" > /dev/null

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
contents() { dpkg-deb -c "$1" | awk '{print $6}' | sed 's|^\./|/|'; }
check "libquarvel0 holds the library with its SONAME" \
    grep -qx "/usr/lib/$multiarch/libquarvel.so.0" <(contents "${debs[0]}")
check "libquarvel0 has a symbols file" bash -c "dpkg-deb -I '${debs[0]}' symbols > /dev/null"
# Curses and cubeb are loaded at their first use: recommended, not depended on.
for i in 0 2; do
    check "${packages[$i]} depends on no curses or sound library" \
        bash -c "! dpkg-deb -f '${debs[$i]}' Depends | grep -Ei 'curses|tinfo|cubeb|pulse|asound'"
done
for f in /usr/include/quarvel/quarvel.h "/usr/lib/$multiarch/libquarvel.so" "/usr/lib/$multiarch/libquarvel.a" \
         "/usr/lib/$multiarch/pkgconfig/quarvel.pc" "/usr/lib/$multiarch/cmake/quarvel/quarvelConfig.cmake"; do
    check "libquarvel-dev holds $f" grep -qx "$f" <(contents "${debs[1]}")
done
for f in /usr/bin/quarvel /usr/share/man/man1/quarvel.1.gz /usr/share/bash-completion/completions/quarvel \
         /usr/share/zsh/vendor-completions/_quarvel; do
    check "quarvel holds $f" grep -qx "$f" <(contents "${debs[2]}")
done
plugin=/usr/lib/$multiarch/gstreamer-1.0/libgstquarvel.so
check "gstreamer1.0-quarvel holds $plugin" grep -qx "$plugin" <(contents "${debs[3]}")
for i in 2 3; do
    check "${packages[$i]} depends on libquarvel0" grep -q "libquarvel0" <(dpkg-deb -f "${debs[$i]}" Depends)
done
check "python3-quarvel holds the module" \
    grep -qx /usr/lib/python3/dist-packages/quarvel/__init__.py <(contents "${debs[4]}")
check "libquarvel-doc holds the reference" grep -qx /usr/share/doc/libquarvel-doc/html/index.html <(contents "${debs[5]}")
# Exports for the hosts of the library, not the library's test seams.
dpkg-deb --ctrl-tarfile "${debs[0]}" | tar -xOf - ./symbols > "$work/symbols"
check "the symbols file holds the exports of the headers" grep -q "^ quarvel_decoder_create@QUARVEL_1 " "$work/symbols"
check "the symbols file holds no test seam" bash -c "! grep -qi simulated '$work/symbols'"

# lintian, pedantic tags included: any tag fails (a tag overridden in
# debian/*.lintian-overrides says there why).
if lintian --pedantic --fail-on error,warning,info,pedantic \
    "$work/src/quarvel_${version}_$(dpkg --print-architecture).changes" > "$work/lintian.txt" 2>&1; then
    passed_lintian=true
else
    passed_lintian=false
fi
grep -v "^running with root privileges" "$work/lintian.txt" || true
check "lintian --pedantic reports nothing" $passed_lintian

dpkg -i "${debs[@]}" > "$work/install.log" 2>&1 || cat "$work/install.log" >&2
for p in "${packages[@]}"; do check "$p installed" installed "$p"; done

# The installed command, run as a user with an empty home.
home=$work/home
mkdir -p "$home" "$work/cwd"
as_user() { (cd "$work/cwd" && env -u QUARVEL_INI -u QUARVEL_LIBRARY HOME="$home" XDG_CONFIG_HOME="$home/.config" "$@"); }
sample=$QUARVEL_ROOT/samples/chord.mp2
check "quarvel is on the path" [ "$(command -v quarvel)" = /usr/bin/quarvel ]
check "quarvel links the installed library" \
    grep -Eq "libquarvel\.so\.0 => (/usr)?/lib/$multiarch/libquarvel\.so\.0" <(ldd /usr/bin/quarvel)
check "quarvel --version names the packaged version" grep -qx "quarvel $version" <(as_user quarvel --version)
as_user quarvel info "$sample" > "$work/info.txt"
check "quarvel info reads the stream" grep -q "bit rate *192 kbit/s" "$work/info.txt"
check "quarvel info gives the duration" grep -q "duration *0:06.008" "$work/info.txt"
as_user quarvel decode -q --precision integer "$sample" "$work/chord.wav"
golden() { awk -v want="samples/chord.mp2 $1" 'NF == 5 { line = $2 " " $3 " " $4 " " $5 } NF == 5 && line == want { print $1 }' \
    "$QUARVEL_ROOT/tests/data/golden-pcm.md5"; }
check "quarvel decode gives the golden PCM" [ "$(tail -c +45 "$work/chord.wav" | md5sum | cut -d' ' -f1)" = "$(golden "full integer stereo")" ]
as_user quarvel decode -q --rate quarter --precision quick "$sample" "$work/chord.raw"
check "quarvel decode to raw PCM gives the golden PCM" \
    [ "$(md5sum < "$work/chord.raw" | cut -d' ' -f1)" = "$(golden "quarter quick stereo")" ]
# The system's Python with the packaged module, finding the packaged library.
as_user /usr/bin/python3 -c 'import sys, quarvel; sys.stdout.buffer.write(quarvel.decode(sys.argv[1], precision="integer")[0])' \
    "$sample" > "$work/python.raw"
check "the Python module gives the golden PCM" \
    [ "$(md5sum < "$work/python.raw" | cut -d' ' -f1)" = "$(golden "full integer stereo")" ]
check "python3 -m quarvel shows what quarvel info shows" \
    cmp -s "$work/info.txt" <(as_user /usr/bin/python3 -m quarvel "$sample")
check "the command wrote nothing into the home or the current folder" [ -z "$(find "$home" "$work/cwd" -mindepth 1)" ]
check "the settings file would be the user's, not beside /usr/bin/quarvel" \
    grep -qx "settings file: $home/.config/quarvel/QUARVEL.INI (not created yet)" <(as_user quarvel config --show)
as_user quarvel decode -q --settings "$sample" "$work/settings.wav"
check "decode --settings reads the settings and writes none" [ ! -e "$home/.config/quarvel/QUARVEL.INI" ]
as_user quarvel config --rate quarter --precision quick --output stereo
check "config writes the settings into the user's folder" [ -s "$home/.config/quarvel/QUARVEL.INI" ]
check "nothing was written beside the command" [ ! -e /usr/bin/QUARVEL.INI ]
check "nothing was written into the current folder" [ -z "$(find "$work/cwd" -mindepth 1)" ]
# From the package itself: minimal systems may leave manual pages out when installing.
dpkg-deb --fsys-tarfile "${debs[2]}" | tar -xOf - ./usr/share/man/man1/quarvel.1.gz | zcat > "$work/quarvel.1"
check "the packaged manual page renders" grep -q "quarvel decode" <(man -l "$work/quarvel.1" 2> /dev/null)

# The installed GStreamer element, found where GStreamer looks by itself
# (a registry of its own, no GST_PLUGIN_PATH), decoding with the installed library.
# (A pipeline that hangs fails its check rather than the whole run.)
as_gst() { as_user timeout -k 5 120 env -u GST_PLUGIN_PATH GST_REGISTRY="$work/registry.bin" "$@"; }
as_gst gst-inspect-1.0 quarveldec > "$work/inspect.txt" 2>&1 || true
# (Debian's merged /usr: GStreamer may name the directory under /lib.)
check "gst-inspect-1.0 finds quarveldec in the GStreamer plugin directory" \
    grep -Eq "Filename *(/usr)?/lib/$multiarch/gstreamer-1.0/libgstquarvel\.so$" "$work/inspect.txt"
as_gst gst-launch-1.0 -q filesrc location="$sample" ! mpegaudioparse ! quarveldec precision=integer ! \
    filesink location="$work/gst.raw" > "$work/gst-launch.txt" 2>&1 || cat "$work/gst-launch.txt" >&2
check "quarveldec precision=integer gives the golden PCM" [ "$(md5sum < "$work/gst.raw" | cut -d' ' -f1)" = "$(golden "full integer stereo")" ]
as_gst env GST_PLUGIN_FEATURE_RANK=quarveldec:MAX gst-launch-1.0 -v playbin uri="file://$sample" audio-sink=fakesink \
    > "$work/playbin.txt" 2>&1 || true
check "playbin picks the installed quarveldec when its rank is raised" grep -q "/GstDecodeBin:decodebin0/QuarvelDec:quarveldec0" "$work/playbin.txt"
check "the plugin links the installed library" \
    grep -Eq "libquarvel\.so\.0 => (/usr)?/lib/$multiarch/libquarvel\.so\.0" <(ldd "$plugin")

# C hosts against the installed header and library: pkg-config and CMake.
# shellcheck disable=SC2046
check "the C host builds with pkg-config" \
    cc -std=c11 -Wall -Wextra -Werror -o "$work/c_host" "$QUARVEL_ROOT/tests/host/c_host.c" $(pkg-config --cflags --libs quarvel)
check "the C host links the installed library" \
    grep -Eq "libquarvel\.so\.0 => (/usr)?/lib/$multiarch/libquarvel\.so\.0" <(ldd "$work/c_host")
check "the C host (pkg-config) passes" "$work/c_host" "$work/c_host.ini" "$sample" "$work/c_host.wav"
check "pkg-config gives plain paths" \
    [ "$(pkg-config --variable=includedir quarvel) $(pkg-config --variable=libdir quarvel)" = "/usr/include /usr/lib/$multiarch" ]
# libquarvel.a with what pkg-config --static adds: the C host links and runs
# without the shared library.
# shellcheck disable=SC2046
check "the C host builds with libquarvel.a and pkg-config --static" \
    cc -std=c11 -Wall -Wextra -Werror -o "$work/c_host_static" "$QUARVEL_ROOT/tests/host/c_host.c" \
    $(pkg-config --cflags quarvel) $(pkg-config --static --libs quarvel | sed 's/-lquarvel\b/-l:libquarvel.a/')
check "the static C host needs no libquarvel.so" bash -c "! ldd '$work/c_host_static' | grep -q libquarvel"
check "the static C host passes" "$work/c_host_static" "$work/c_host_static.ini" "$sample" "$work/c_host_static.wav"
if cmake -S "$QUARVEL_ROOT/tests/host/cmake_consumer" -B "$work/consumer" > "$work/consumer.log" 2>&1 &&
    cmake --build "$work/consumer" >> "$work/consumer.log" 2>&1; then
    check "the C host (find_package) passes" "$work/consumer/consumer" "$work/consumer.ini"
else
    cat "$work/consumer.log" >&2
    check "the C host builds with find_package(quarvel)" false
fi

# Removal leaves the machine as it was.
purge || cat "$work/purge.log" >&2
for p in "${packages[@]}"; do check "$p purged" bash -c "! dpkg-query -W $p > /dev/null 2>&1"; done
for f in /usr/bin/quarvel "/usr/lib/$multiarch/libquarvel.so.0" /usr/include/quarvel "$plugin" \
    /usr/lib/python3/dist-packages/quarvel /usr/share/doc/libquarvel-doc; do
    check "$f removed" [ ! -e "$f" ]
done

checks_done "debian package"
