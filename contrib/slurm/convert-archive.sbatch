#!/bin/sh
# Converts an archive of Layer II files to WAV as a Slurm job array:
#
#   sbatch convert-archive.sbatch /archive/mp2 /archive/wav
#
# Each task converts one slice of the inputs (a file's slice follows from its
# path below IN alone), with as many threads as it has CPUs, and appends a
# JSON line per input to OUT/report-K.jsonl. After a node failure, submit the
# same line again: every task keeps the outputs its records show complete and
# converts the rest, new files included. `quarvel verify -o OUT -r IN` then
# proves every input was converted.
#
# What to change:
#   --array=1-N       N tasks; keep N when re-submitting, or files change slice.
#   --cpus-per-task   the cores a task uses (a node must have that many).
#   IN, OUT           as arguments, as above, or the defaults below.
# To run some tasks again alone, say how many slices the whole array has:
#   sbatch --array=3,7 --export=ALL,SLICES=16 convert-archive.sbatch IN OUT
#
#SBATCH --job-name=convert-archive
#SBATCH --array=1-4
#SBATCH --cpus-per-task=2
#SBATCH --output=convert-archive-%A_%a.out

IN=${1:-/archive/mp2}
OUT=${2:-/archive/wav}
SLICES=${SLICES:-$SLURM_ARRAY_TASK_COUNT}

mkdir -p "$OUT" || exit 4
# The exit status is the task's: 1 when an input could not be converted (the
# report names it; a re-submitted task does not try it again and counts it no
# failure), 4 when the run itself failed (a read or write error).
exec quarvel decode -q -r -o "$OUT" --report "$OUT/report-$SLURM_ARRAY_TASK_ID.jsonl" \
    --shard "$SLURM_ARRAY_TASK_ID/$SLICES" "$IN"
