# SPDX-License-Identifier: BSD-2-Clause
# Counted checks for the suites in scripts/tests.d: a failed check is
# reported and counted, and the suite goes on; checks_summary ends it.
# shellcheck shell=bash

check_failures=0
check_passes=0

check() {  # check DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@"; then
        check_passes=$((check_passes + 1))
    else
        echo "FAILED: $what" >&2
        check_failures=$((check_failures + 1))
    fi
}

checks_summary() {  # checks_summary NAME: prints the counts; fails when a check failed
    echo "$1: $check_passes passed, $check_failures failed"
    [ "$check_failures" = 0 ]
}
