#!/bin/sh
# Converts an archive of Layer II files to WAV with GNU parallel over ssh:
#
#   HOSTS=node1,node2 SLICES=8 sh convert-archive.sh /archive/mp2 /archive/wav
#
# IN and OUT must be the same paths on every host (a shared file system).
# Each slice (a file's slice follows from its path below IN alone) is one
# job; each host runs one job at a time on all of its cores, and appends a
# JSON line per input to OUT/report-K.jsonl. Run the same line again after a
# host failed: the outputs the records show complete are kept, the rest
# converted. `quarvel verify -o OUT -r IN` then proves every input was
# converted. The exit status is the number of slices that failed.
#
# What to change: HOSTS (ssh logins, as parallel -S takes them), SLICES (at
# least the number of hosts; keep it when running again, or files change
# slice), QUARVEL when the command is not on the hosts' PATH.
IN=${1:-/archive/mp2}
OUT=${2:-/archive/wav}
mkdir -p "$OUT" || exit 4
exec parallel -j 1 -S "${HOSTS:?HOSTS=host1,host2,...}" -q "${QUARVEL:-quarvel}" decode -q -r -o "$OUT" \
    --report "$OUT/report-{}.jsonl" --shard "{}/${SLICES:-8}" "$IN" ::: $(seq "${SLICES:-8}")
