# SPDX-License-Identifier: BSD-2-Clause
# Shared by the set-up scripts: dependency installation, the builds and the
# rule for suites that cannot run.
# shellcheck shell=bash

QUARVEL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export QUARVEL_ROOT
JOBS=${JOBS:-$(nproc)}

say() { printf '\033[1m==> %s\033[0m\n' "$*" >&2; }

# Installs what is missing from scripts/dependencies.txt (as root), or says
# which apt-get line to run.
install_dependencies() {
    local wanted missing=()
    wanted=$(grep -v '^#' "$QUARVEL_ROOT/scripts/dependencies.txt" | grep -v '^$')
    for pkg in $wanted; do
        # A|B: either package does; the first is installed when neither is.
        local alt found=""
        for alt in ${pkg//|/ }; do
            dpkg-query -W -f='${Status}' "$alt" 2>/dev/null | grep -q 'install ok installed' && found=1
        done
        [ -n "$found" ] || missing+=("${pkg%%|*}")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        say "installing ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq
        apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    else
        echo "Missing packages. Run as root:" >&2
        echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
        return 1
    fi
}

# configure_and_build DIR [cmake options...]
configure_and_build() {
    local dir=$1
    shift
    configure "$dir" "$@"
    cmake --build "$dir" -j "$JOBS"
}

# configure DIR [cmake options...]
configure() {
    local dir=$1
    shift
    cmake -S "$QUARVEL_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}

# The trees the suites share. The sanitizer tree (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) serves both the tests and the fuzz targets.
QUARVEL_BUILD=${QUARVEL_BUILD:-$QUARVEL_ROOT/build/release}
QUARVEL_ASAN_BUILD=${QUARVEL_ASAN_BUILD:-$QUARVEL_ROOT/build/asan}
QUARVEL_TSAN_BUILD=${QUARVEL_TSAN_BUILD:-$QUARVEL_ROOT/build/tsan}
export QUARVEL_BUILD QUARVEL_ASAN_BUILD QUARVEL_TSAN_BUILD
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

configure_release() {
    CC=gcc CXX=g++ configure "$QUARVEL_BUILD" -DQUARVEL_WERROR=ON -DQUARVEL_TESTS=ON -DQUARVEL_BENCH=ON
}
configure_asan() {
    CC=clang CXX=clang++ configure "$QUARVEL_ASAN_BUILD" -DQUARVEL_WERROR=ON -DQUARVEL_TESTS=ON \
        -DQUARVEL_FUZZ=ON -DQUARVEL_SANITIZE=address,undefined
}
configure_tsan() {
    CC=clang CXX=clang++ configure "$QUARVEL_TSAN_BUILD" -DQUARVEL_WERROR=ON -DQUARVEL_TESTS=ON \
        -DQUARVEL_SANITIZE=thread
}
# What the ThreadSanitizer suite runs: the playback tests (the device's
# thread against the host's), the parallel decode and the batch conversion
# (the command itself), and the end-to-end probe.
tsan_targets() {
    (cd "$QUARVEL_ROOT/tests" && ls playback_*_test.cpp synthesis_tables_test.cpp handle_threads_test.cpp library_guard_test.cpp parallel_decode_test.cpp batch_command_test.cpp | sed 's/\.cpp$//')
    echo playback_e2e
    echo quarvel_cli  # the batch conversion's threads, run by batch_command_test
}
build_tsan() {
    local targets
    mapfile -t targets < <(tsan_targets)
    configure_tsan
    cmake --build "$QUARVEL_TSAN_BUILD" -j "$JOBS" --target "${targets[@]}"
}

# A suite that cannot run here (a tool is missing) says so and passes, except
# under CI=true, where every suite must run: there it fails.
# skipping WHAT REASON: fails the suite under CI=true, else says WHAT is skipped.
skipping() {
    local suite
    suite=$(basename "$0" .sh)
    if [ "${CI:-}" = true ]; then
        echo "$suite: $2; with CI=true nothing may be skipped" >&2
        exit 1
    fi
    echo "$suite: $2; $1 skipped" >&2
}
# skip REASON: ends the suite.
skip() {
    skipping "the suite is" "$1"
    exit 0
}
# skip_part REASON: the same for a part of a suite; the suite goes on.
skip_part() { skipping "that part is" "$1"; }
# require_tools TOOL...: skips the suite unless every tool is installed.
require_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
    done
}
