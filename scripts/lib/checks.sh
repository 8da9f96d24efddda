# SPDX-License-Identifier: BSD-2-Clause
# Shared by the end-to-end suites: named checks counted to a summary.
# (Skipping a suite whose tools are missing: require_tools in common.sh.)
# shellcheck shell=bash

failures=0
passed=0
check() {  # check DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
    else
        echo "FAILED: $what" >&2
        failures=$((failures + 1))
    fi
}

# checks_done SUITE: prints the summary; fails when a check failed.
checks_done() {
    echo "$1: $passed passed, $failures failed"
    [ "$failures" = 0 ]
}
