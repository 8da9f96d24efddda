# SPDX-License-Identifier: BSD-2-Clause
# Timed stages for scripts/run-tests: each prints its duration, a failing
# one stops the script with its name, and stage_summary prints the table.
# Stages may also run in the background (their output kept in a log until
# they are waited for), so that long builds go on while other stages run.
# shellcheck shell=bash

stage_logs=$(mktemp -d)
stage_names=()
stage_seconds=()
stage_started=$(date +%s%N)
background_pids=()

elapsed_since() {  # elapsed_since NANOSECONDS: seconds with one decimal
    local ns=$(($(date +%s%N) - $1))
    printf '%d.%d' $((ns / 1000000000)) $((ns / 100000000 % 10))
}

stage_summary() {
    local i
    {
        printf '\n%-48s %9s\n' stage seconds
        printf '%.0s-' {1..58}
        echo
        for i in "${!stage_names[@]}"; do
            printf '%-48s %9s\n' "${stage_names[$i]}" "${stage_seconds[$i]}"
        done
        printf '%-48s %9s\n' "whole script (wall time)" "$(elapsed_since "$stage_started")"
    } >&2
}

stage_failed() {  # stage_failed NAME STATUS [SECONDS]
    stage_names+=("$1 (FAILED)")
    stage_seconds+=("${3:--}")
    stage_summary
    printf '\033[1;31mFAILED: %s (exit status %s)\033[0m\n' "$1" "$2" >&2
    exit 1
}

# run_stopping COMMAND...: runs the command in a subshell that stops at its
# first failing step, and sets run_status. (A function called from an `if`
# or after `||` would go on after a failing step, so callers must not.)
run_stopping() {
    set +e
    (
        set -e
        "$@"
    )
    run_status=$?
    set -e
}

# stage NAME COMMAND...: runs the command in the foreground.
stage() {
    local name=$1 start
    shift
    say "$name"
    start=$(date +%s%N)
    run_stopping "$@"
    [ "$run_status" = 0 ] || stage_failed "$name" "$run_status" "$(elapsed_since "$start")"
    stage_names+=("$name")
    stage_seconds+=("$(elapsed_since "$start")")
    say "$name: ${stage_seconds[-1]} s"
}

stage_file() { echo "$stage_logs/$(echo "$1" | tr -c 'a-zA-Z0-9\n' _)"; }

# in_background NAME COMMAND [NAME COMMAND...]: runs the stages one after
# another in the background (each COMMAND one word: a function), stopping
# at the first that fails. It runs at a lower priority: the foreground
# stages, some of them timed against a terminal or a sound server, come
# first. Several chains may run side by side, each later one at a lower
# priority than the one before, so that what is needed first is built first.
in_background() {
    local nice=$((10 + 5 * ${#background_pids[@]}))
    (
        renice -n "$nice" -p "$BASHPID" >/dev/null
        while [ $# -gt 0 ]; do
            local file start
            file=$(stage_file "$1")
            start=$(date +%s%N)
            run_stopping "$2" >"$file.log" 2>&1
            elapsed_since "$start" >"$file.seconds"
            echo "$run_status" >"$file.status"
            [ "$run_status" = 0 ] || break
            shift 2
        done
    ) &
    local chain=$! names=() i
    background_pids+=("$chain")
    for ((i = 1; i <= $#; i += 2)); do
        names+=("${!i}")
        echo "$chain" >"$(stage_file "${!i}").chain"
    done
    say "started in the background: $(printf '%s; ' "${names[@]}" | sed 's/; $//')"
}

# wait_for_stage NAME: waits for a background stage, then shows its output and time.
wait_for_stage() {
    local name=$1 file start status
    file=$(stage_file "$name")
    start=$(date +%s%N)
    say "waiting for $name"
    while [ ! -e "$file.status" ]; do
        if ! kill -0 "$(cat "$file.chain")" 2>/dev/null && [ ! -e "$file.status" ]; then
            stage_failed "$name (never ran: an earlier background stage failed)" "-"
        fi
        sleep 1
    done
    status=$(cat "$file.status")
    if [ "$status" != 0 ]; then
        tail -n 80 "$file.log" >&2
        stage_failed "$name (its last lines above)" "$status" "$(cat "$file.seconds")"
    fi
    tail -n 5 "$file.log" >&2
    stage_names+=("$name (background)")
    stage_seconds+=("$(cat "$file.seconds")")
    say "$name: $(cat "$file.seconds") s (waited $(elapsed_since "$start") s for it)"
}

# Ends the background chains still running (with what they started) and
# removes the logs.
stage_cleanup() {
    local pid
    for pid in "${background_pids[@]}"; do
        if kill -0 "$pid" 2>/dev/null; then kill_tree "$pid"; fi
    done
    rm -rf "$stage_logs"
}
# run_limited SECONDS COMMAND...: runs the command; past SECONDS, shows
# the processes it still runs, ends them all and fails.
run_limited() {
    local limit=$1 pid timer ended status=0
    shift
    "$@" &
    pid=$!
    sleep "$limit" &
    timer=$!
    wait -n -p ended "$pid" "$timer" || status=$?
    if [ "$ended" = "$timer" ]; then
        echo "did not finish within $limit s; still running:" >&2
        process_tree "$pid" >&2
        kill_tree "$pid"
        wait "$pid" 2> /dev/null || true
        return 124
    fi
    kill "$timer" 2> /dev/null || true
    return "$status"
}
process_tree() {  # process_tree PID: the process and its descendants, one a line
    local child
    ps -o pid=,etime=,args= -p "$1" 2>/dev/null | cut -c1-300 || true
    for child in $(ps -o pid= --ppid "$1" 2>/dev/null || true); do process_tree "$child"; done
}
kill_tree() {  # kill_tree PID: the process, then what it had started
    local children child
    children=$(ps -o pid= --ppid "$1" 2>/dev/null || true)
    kill "$1" 2>/dev/null || true
    for child in $children; do kill_tree "$child"; done
}
