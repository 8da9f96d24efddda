# Shared by the end-to-end suites: named checks counted to a summary, and
# skipping a suite whose outside tools are missing.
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

# need_tools SUITE TOOL...: ends the suite, passed, when a tool is missing.
need_tools() {
    local suite=$1 tool
    shift
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "$suite: $tool is not installed; skipped" >&2
            exit 0
        fi
    done
}
