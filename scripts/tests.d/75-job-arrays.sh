#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The job-array recipes in contrib/, run as written over a small archive
# (damaged streams and files that are no audio among them):
#  - the Slurm array script on a real single-node Slurm (munge, slurmctld
#    and slurmd, configured and started here in a temporary directory), once
#    with two files added after its first task ended, then submitted again:
#    every input converted exactly once, the outputs those of one machine,
#    the task exit statuses those of their slices, verify agreeing;
#  - the GNU parallel line over ssh to two aliases of this machine (a
#    private sshd with a throwaway key);
#  - the Kubernetes Indexed Job: its fields through kubectl's own decoding,
#    and its command line run here through sh -c for every index.
# Nothing of the machine's own Slurm, munge or ssh set-up is used or touched.
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
source "$(dirname "$0")/../lib/checks.sh"
cd "$QUARVEL_ROOT"

require_tools python3 munged munge slurmctld slurmd sbatch squeue scontrol sinfo parallel ssh ssh-keygen kubectl
[ -x /usr/sbin/sshd ] || skip "/usr/sbin/sshd is not installed"
[ "$(id -u)" = 0 ] || skip "the Slurm daemons and sshd run as root here, and this is not root"
build=$QUARVEL_BUILD
cmake --build "$build" -j "$JOBS" --target quarvel_cli >/dev/null
export PATH=$build:$PATH
sbatch_script=$QUARVEL_ROOT/contrib/slurm/convert-archive.sbatch
parallel_script=$QUARVEL_ROOT/contrib/parallel/convert-archive.sh
manifest=$QUARVEL_ROOT/contrib/kubernetes/convert-archive-job.yaml

work=$(mktemp -d)
chmod 755 "$work"
daemons=()
made_privsep=""
cleanup() {
    local pid
    for pid in "${daemons[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${daemons[@]}"; do wait "$pid" 2>/dev/null || true; done
    [ -z "$made_privsep" ] || rmdir /run/sshd 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
started_at=$(date +%s)
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
# until_true SECONDS WHAT COMMAND...: polls COMMAND; after SECONDS, prints the logs and fails the suite.
until_true() {
    local limit=$1 what=$2 deadline
    shift 2
    deadline=$(($(date +%s) + limit))
    until "$@"; do
        if [ "$(date +%s)" -ge "$deadline" ]; then
            echo "FAILED: $what within $limit s; the logs:" >&2
            tail -n 30 "$work"/log/* "$work"/submit/* >&2 || true
            exit 1
        fi
        sleep 0.1
    done
}

# The archive: the committed streams in three folders, with two files that
# are no Layer II audio (a Layer III stream and a text file).
mkdir -p "$work"/in/{a,b,c} "$work/log"
i=0
dirs=(a b c)
for stream in tests/data/*.mp2 tests/data/realworld/*.mp2; do
    cp "$stream" "$work/in/${dirs[$((i % 3))]}/"
    i=$((i + 1))
done
cp tests/data/realworld/layer3.mp3 "$work/in/b/not-layer2.mp2"
cp tests/data/README.md "$work/in/c/notes.mp2"
bad_inputs="b/not-layer2 c/notes"
bad_count=$(wc -w <<< "$bad_inputs")

slices=$(sed -n 's/^#SBATCH --array=1-\([0-9]*\)$/\1/p' "$sbatch_script")
task_cpus=$(sed -n 's/^#SBATCH --cpus-per-task=\([0-9]*\)$/\1/p' "$sbatch_script")
if [ -z "$slices" ] || [ -z "$task_cpus" ]; then
    echo "FAILED: no '#SBATCH --array=1-N' or '--cpus-per-task=C' line in $sbatch_script" >&2
    exit 1
fi
[ "$(nproc)" -ge "$task_cpus" ] || skip "the array's tasks want $task_cpus CPUs, and this machine has $(nproc)"
# slice_of RELATIVE-PATH: the slice quarvel puts that input in (as --list says).
slice_of() {
    local k
    mkdir -p "$work/probe/$(dirname "$1")"
    touch "$work/probe/$1"
    for k in $(seq "$slices"); do
        if quarvel decode --list -r -o "$work/probe-out" --shard "$k/$slices" "$work/probe" | grep -q "/$1	"; then
            echo "$k"
            break
        fi
    done
    rm -rf "$work/probe"
}
# The files added while the array runs: one that sorts before every other
# input, in the first slice (so its task has run when it arrives), and one
# in the middle of a folder, in another slice.
n=0
until [ "$(slice_of "0-added-$n.mp2")" = 1 ]; do n=$((n + 1)); done
first_added=0-added-$n.mp2
n=0
until [ "$(slice_of "b/m-added-$n.mp2")" != 1 ]; do n=$((n + 1)); done
middle_added=b/m-added-$n.mp2

# tally REPORT...: every input below $work/in against the report lines:
# converted exactly once, failed (once, and recorded so), missing (neither),
# converted or failed more than once. Prints the table; fails unless every
# input is converted once or is one of $bad_inputs, failed once.
tally() {
    python3 - "$work/in" "$bad_inputs" "$@" <<'PY'
import json, os, sys
root, bad, reports = sys.argv[1], sys.argv[2].split(), sys.argv[3:]
inputs = sorted(os.path.relpath(os.path.join(d, f), root) for d, _, fs in os.walk(root) for f in fs)
converted = {i: 0 for i in inputs}
failed = {i: 0 for i in inputs}
for report in reports:
    for line in open(report):
        entry = json.loads(line)
        name = os.path.relpath(os.path.realpath(entry["input"]), os.path.realpath(root))
        if entry["status"] == "converted":
            converted[name] += 1
        elif entry["status"] == "failed":
            failed[name] += 1
once = [i for i in inputs if converted[i] == 1 and failed[i] == 0]
failed_once = [i for i in inputs if converted[i] == 0 and failed[i] == 1]
missing = [i for i in inputs if converted[i] + failed[i] == 0]
twice = [i for i in inputs if converted[i] + failed[i] > 1]
print("%8s %16s %14s %8s %11s" % ("inputs", "converted once", "failed once", "missing", "duplicates"))
print("%8d %16d %14d %8d %11d" % (len(inputs), len(once), len(failed_once), len(missing), len(twice)))
for i in missing:
    print("missing:", i, file=sys.stderr)
for i in twice:
    print("more than once:", i, file=sys.stderr)
expected_bad = sorted(b + ".mp2" for b in bad)
ok = not missing and not twice and sorted(failed_once) == expected_bad
ok = ok and len(once) == len(inputs) - len(expected_bad)
sys.exit(0 if ok else 1)
PY
}
# agrees_with_one_machine NAME OUT: the outputs equal a single run's, one
# record per input, and verify names exactly the inputs that are no audio.
agrees_with_one_machine() {
    local name=$1 out=$2 expected
    check "$name: the outputs equal a single machine's" diff -r -x '.*' -x 'report-*.jsonl' "$work/single" "$out"
    check "$name: one record per input" \
        [ "$(find "$out" -name '.*.quarvel.json' | wc -l)" = "$(find "$work/in" -type f | wc -l)" ]
    quarvel verify -o "$out" -r "$work/in" 2> "$work/verify.txt" || true
    expected=$(for bad in $bad_inputs; do echo "quarvel: $out/$bad.wav: not converted: its input failed"; done)
    check "$name: verify names the inputs that are no audio, and nothing else" \
        [ "$(grep -v ' outputs verified, ' "$work/verify.txt" | sed 's/failed: .*/failed/' | sort)" = "$expected" ]
    check "$name: verify counts every other output" grep -q \
        "^quarvel: $(($(find "$work/in" -type f | wc -l) - bad_count)) outputs verified, $bad_count problems" \
        "$work/verify.txt"
}
# The slices that hold an input that is no audio: their tasks exit with 1.
failing_slices=$(for bad in $bad_inputs; do slice_of "$bad.mp2"; done | sort -un | tr '\n' ' ')

# --- Slurm ---------------------------------------------------------------
say "starting munge, slurmctld and slurmd in $work"
mkdir -p "$work"/{munge,slurm/state,slurm/spool}
chmod 700 "$work/munge"
head -c 1024 /dev/urandom > "$work/munge/munge.key"
chmod 400 "$work/munge/munge.key"
socket=$work/munge/socket
munged -F -f --socket="$socket" --key-file="$work/munge/munge.key" --pid-file="$work/munge/munged.pid" \
    --seed-file="$work/munge/seed" --log-file="$work/log/munged.log" 2>> "$work/log/munged.log" &
daemons+=($!)
munge_answers() { munge --socket="$socket" -n 2>/dev/null | unmunge --socket="$socket" >/dev/null 2>&1; }
until_true 20 "munged answers" munge_answers

export SLURM_CONF=$work/slurm/slurm.conf
cat > "$SLURM_CONF" <<EOF
ClusterName=quarvel-test
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$work/slurm/state
SlurmdSpoolDir=$work/slurm/spool
SlurmctldPidFile=$work/slurm/slurmctld.pid
SlurmdPidFile=$work/slurm/slurmd.pid
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
MpiDefault=none
MailProg=/bin/true
ReturnToService=2
MinJobAge=3600
NodeName=localhost NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=debug Nodes=localhost Default=YES MaxTime=INFINITE State=UP
EOF
slurmctld -D -f "$SLURM_CONF" > "$work/log/slurmctld.log" 2>&1 &
daemons+=($!)
slurmd -D -N localhost -f "$SLURM_CONF" > "$work/log/slurmd.log" 2>&1 &
daemons+=($!)
node_idle() { [ "$(sinfo -h -n localhost -o %t 2>/dev/null)" = idle ]; }
until_true 60 "the node is idle" node_idle
ready_at=$(date +%s)

# array_done JOB [TASK]: no task of the array (or that task) is pending or
# running; a squeue that gets no answer says nothing.
array_done() {
    local left
    left=$(squeue -h -r -j "$1" -o %K 2>/dev/null) || return 1
    if [ -n "${2:-}" ]; then
        grep -qx "$2" <<< "$left" && return 1
        return 0
    fi
    [ -z "$left" ]
}
# exit_statuses JOB: "K:STATUS" for each task, in task order.
exit_statuses() {
    scontrol -o show job "$1" | sed -n 's/.*ArrayTaskId=\([0-9]*\) .*ExitCode=\([0-9]*\):.*/\1:\2/p' | sort -n | tr '\n' ' '
}
expected_statuses() {
    local k
    for k in $(seq "$slices"); do
        if [[ " $failing_slices " == *" $k "* ]]; then echo -n "$k:1 "; else echo -n "$k:0 "; fi
    done
}
mkdir -p "$work/submit"
submit() { (cd "$work/submit" && sbatch --parsable "$sbatch_script" "$work/in" "$work/slurm-out"); }

say "the array, two files added after its first task"
job=$(submit)
until_true 120 "the first task of the array ends" array_done "$job" 1
cp tests/data/mpeg1_48k_stereo_384.mp2 "$work/in/$first_added"
cp tests/data/mpeg2_24k_joint_64.mp2 "$work/in/$middle_added"
until_true 120 "the array ends" array_done "$job"
check "each task's exit status is its slice's (1 where an input is no audio)" \
    [ "$(exit_statuses "$job")" = "$(expected_statuses)" ]
cat "$work"/slurm-out/report-*.jsonl > "$work/first-pass.jsonl"
check "the file added to a slice already done is not converted yet" \
    [ ! -e "$work/slurm-out/${first_added%.mp2}.wav" ]

say "the array submitted again"
job=$(submit)
until_true 120 "the re-submitted array ends" array_done "$job"
done_at=$(date +%s)
# Inputs recorded as failed are not tried again, and are no failure then.
check "the re-submitted tasks all exit with 0" \
    [ "$(exit_statuses "$job")" = "$(failing_slices="" expected_statuses)" ]
# What the second submission converted: exactly what the first did not
# (nor judged bad).
second_converts_the_rest() {
    python3 - "$work/in" "$work/first-pass.jsonl" "$work"/slurm-out/report-*.jsonl > "$work/second-pass.txt" <<'PY'
import json, os, sys
root, first_pass, reports = sys.argv[1], sys.argv[2], sys.argv[3:]
first = set(open(first_pass))
inputs = {os.path.join(d, f) for d, _, fs in os.walk(root) for f in fs}
done_first = {json.loads(l)["input"] for l in first if json.loads(l)["status"] in ("converted", "failed")}
second = sorted(json.loads(l)["input"] for r in reports for l in open(r)
                if l not in first and json.loads(l)["status"] == "converted")
if second:
    print("\n".join(second))
if second != sorted(inputs - done_first):
    print("converted by the second array:", *second, file=sys.stderr)
    print("not done by the first array:", *sorted(inputs - done_first), file=sys.stderr)
    sys.exit(1)
PY
}
check "the re-submitted array converts exactly the inputs the first one did not" second_converts_the_rest
check "the re-submitted array converts the file added to a finished slice" \
    grep -qxF "$work/in/$first_added" "$work/second-pass.txt"

# The reference: one machine, one run, over the archive as it is now.
quarvel decode -q -r -o "$work/single" "$work/in" 2> "$work/single.txt" || true
echo "Slurm array of $slices tasks, two files added after task 1 ended, then submitted again:"
echo "  the first array converted $(grep -c '"status":"converted"' "$work/first-pass.jsonl")," \
    "the second $(wc -l < "$work/second-pass.txt"): $(xargs -r -n 1 basename < "$work/second-pass.txt" | tr '\n' ' ')"
check "slurm: every input converted exactly once" tally "$work"/slurm-out/report-*.jsonl
agrees_with_one_machine slurm "$work/slurm-out"
quarvel verify -o "$work/slurm-out" 2> "$work/verify-tree.txt" || true
check "slurm: verify of the output tree alone agrees" \
    grep -q "^quarvel: $(($(find "$work/in" -type f | wc -l) - bad_count)) outputs verified, $bad_count problems" \
    "$work/verify-tree.txt"

say "one task of the array submitted again alone"
# An output lost after the array ended (with its record): its task alone,
# told how many slices the array has, converts it again and nothing else.
for k in $(seq "$slices"); do
    lost=$(quarvel decode --list -r -o "$work/slurm-out" --shard "$k/$slices" "$work/in" | cut -f2 |
        grep -v -e /not-layer2.wav -e /notes.wav | head -n 1)
    [ -z "$lost" ] || break
done
rm "$lost" "$(dirname "$lost")/.$(basename "$lost").quarvel.json"
lines=$(wc -l < "$work/slurm-out/report-$k.jsonl")
job=$(cd "$work/submit" && sbatch --parsable --array="$k" --export=ALL,SLICES="$slices" "$sbatch_script" \
    "$work/in" "$work/slurm-out")
until_true 120 "the task submitted alone ends" array_done "$job"
check "the task submitted alone exits with 0" [ "$(exit_statuses "$job")" = "$k:0 " ]
check "the task submitted alone converts the lost output and nothing else" \
    [ "$(tail -n +$((lines + 1)) "$work/slurm-out/report-$k.jsonl" | grep -c '"status":"converted"')" = 1 ]
check "the lost output is back as it was" cmp -s "$lost" "$work/single/${lost#"$work/slurm-out/"}"

# --- GNU parallel over ssh -----------------------------------------------
say "GNU parallel over ssh to two aliases of this machine"
mkdir -p "$work/ssh" "$work/home"
ssh-keygen -q -t ed25519 -N '' -f "$work/ssh/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$work/ssh/key"
cp "$work/ssh/key.pub" "$work/ssh/authorized_keys"
port=$(free_port)
cat > "$work/ssh/sshd_config" <<EOF
Port $port
ListenAddress 127.0.0.1
HostKey $work/ssh/host_key
AuthorizedKeysFile $work/ssh/authorized_keys
PidFile $work/ssh/sshd.pid
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
LogLevel VERBOSE
EOF
cat > "$work/ssh/config" <<EOF
Host node1 node2
    HostName 127.0.0.1
    Port $port
    User $(id -un)
    IdentityFile $work/ssh/key
    IdentitiesOnly yes
    BatchMode yes
    StrictHostKeyChecking no
    UserKnownHostsFile /dev/null
    LogLevel ERROR
EOF
# sshd needs its privilege separation folder; an installed but never
# started server has none yet.
if [ ! -d /run/sshd ]; then
    mkdir -m 755 /run/sshd
    made_privsep=1
fi
/usr/sbin/sshd -D -e -f "$work/ssh/sshd_config" 2> "$work/log/sshd.log" &
daemons+=($!)
ssh_answers() { ssh -F "$work/ssh/config" node1 true 2>/dev/null; }
until_true 20 "sshd answers" ssh_answers
parallel_status=0
HOME=$work/home PARALLEL_SSH="ssh -F $work/ssh/config" PARALLEL="--joblog $work/parallel.log" \
    HOSTS=node1,node2 SLICES=$slices QUARVEL=$build/quarvel \
    sh "$parallel_script" "$work/in" "$work/parallel-out" 2> "$work/parallel.txt" || parallel_status=$?
check "parallel: the exit status counts the slices with an input that is no audio" \
    [ "$parallel_status" = "$(wc -w <<< "$failing_slices")" ]
check "parallel: both hosts ran slices" \
    [ "$(awk 'NR > 1 { print $2 }' "$work/parallel.log" | sort -u | tr '\n' ' ')" = "node1 node2 " ]
echo "GNU parallel, $slices slices on two hosts:"
check "parallel: every input converted exactly once" tally "$work"/parallel-out/report-*.jsonl
agrees_with_one_machine parallel "$work/parallel-out"

# --- Kubernetes ------------------------------------------------------------
say "the Kubernetes Indexed Job"
# kubectl create --dry-run=client still asks a server for the kinds it
# knows; with none, the manifest goes through kubectl's local decoding: as
# written (label --local keeps every field) and as the typed batch/v1 Job
# (set env --local drops what the type has no place for). They must hold
# the same fields, but for what the kubectl is too old to know: Debian 12's
# (1.20) has no Indexed Jobs, which came with 1.21.
export KUBECONFIG=$work/kubeconfig
: > "$KUBECONFIG"
kubectl label --local -f "$manifest" -o json checked=yes > "$work/job-written.json"
kubectl set env --local -f "$manifest" -o json CHECKED=yes > "$work/job-typed.json"
kubectl version --client -o json > "$work/kubectl-version.json"
read -r k8s_slices k8s_command < <(python3 - "$work/job-written.json" "$work/job-typed.json" \
    "$work/kubectl-version.json" <<'PY'
import json, re, sys
written, typed, version = (json.load(open(p)) for p in sys.argv[1:4])
minor = int(re.match(r"\d+", version["clientVersion"]["minor"]).group())
# kubectl before 1.21 knows no Indexed Jobs: its typed decoding drops the mode.
old_kubectl = minor < 21
# (What the two commands add to have something to do.)
labels = written["metadata"]["labels"]
del labels["checked"]
if not labels:
    del written["metadata"]["labels"]
def lost(a, b, path):
    if isinstance(a, dict):
        for k, v in a.items():
            if not isinstance(b, dict) or k not in b:
                yield path + "." + k
            else:
                yield from lost(v, b[k], path + "." + k)
    elif isinstance(a, list):
        for i, v in enumerate(a):
            yield from lost(v, b[i] if isinstance(b, list) and i < len(b) else None, "%s[%d]" % (path, i))
gone = [p for p in lost(written, typed, "") if not (old_kubectl and p.endswith(".completionMode"))]
for p in gone:
    print("not a field of a batch/v1 Job:", p, file=sys.stderr)
# The Job's body and its pod's: the mapping below each that holds what they hold.
def body(of, holding):
    return next(v for v in of.values() if isinstance(v, dict) and holding in v)
job = body(written, "template")
pod = body(job["template"], "containers")
(container,) = pod["containers"]
env = {e["name"]: e["value"] for e in container.get("env", [])}
mounts = {m["name"] for m in container["volumeMounts"]}
problems = gone + [what for what, bad in (
    ("kind is not Job", written["kind"] != "Job"),
    ("completionMode is not Indexed", job.get("completionMode") != "Indexed"),
    ("completions and SLICES differ", str(job.get("completions")) != env.get("SLICES")),
    ("backoffLimit is below completions", job.get("backoffLimit", 6) < job.get("completions", 1)),
    ("the command is not sh -c", container["command"][:2] != ["sh", "-c"] or len(container["command"]) != 3),
    ("restartPolicy is not Never or OnFailure", pod["restartPolicy"] not in ("Never", "OnFailure")),
    ("a mount without its volume", not mounts <= {v["name"] for v in pod["volumes"]}),
) if bad]
for p in problems:
    print("manifest:", p, file=sys.stderr)
print(job["completions"] if not problems else 0, container["command"][2])
PY
)
check "kubernetes: the manifest decodes as the Indexed Job its header describes" [ "$k8s_slices" != 0 ]
[ "$k8s_slices" != 0 ] || checks_done "job arrays"
# The command line as the pods run it, with the archive's volume here
# instead of /archive, once for each completion index.
mkdir -p "$work/k8s"
ln -s "$work/in" "$work/k8s/mp2"
statuses=""
for index in $(seq 0 $((k8s_slices - 1))); do
    status=0
    JOB_COMPLETION_INDEX=$index SLICES=$k8s_slices sh -c "${k8s_command//\/archive/$work/k8s}" 2>> "$work/k8s.txt" ||
        status=$?
    statuses+="$((index + 1)):$status "
done
expected=$(for k in $(seq "$k8s_slices"); do
    s=0
    for bad in $bad_inputs; do
        quarvel decode --list -r -o "$work/k8s/wav" --shard "$k/$k8s_slices" "$work/in" | grep -q "/$bad.mp2	" && s=1
    done
    echo -n "$k:$s "
done)
check "kubernetes: each index exits with its slice's status" [ "$statuses" = "$expected" ]
# The pods that replace the failed ones find the bad inputs recorded.
again=""
for failed in $statuses; do
    [ "${failed#*:}" = 1 ] || continue
    status=0
    JOB_COMPLETION_INDEX=$((${failed%:*} - 1)) SLICES=$k8s_slices sh -c "${k8s_command//\/archive/$work/k8s}" \
        2>> "$work/k8s.txt" || status=$?
    again+="$status "
done
all_zero() { [ -n "$1" ] && [ -z "${1//0 /}" ]; }
check "kubernetes: each failed index succeeds when run again" all_zero "$again"
echo "Kubernetes Indexed Job, $k8s_slices indexes run here:"
check "kubernetes: every input converted exactly once" tally "$work"/k8s/wav/report-*.jsonl
agrees_with_one_machine kubernetes "$work/k8s/wav"

echo "job arrays: Slurm up in $((ready_at - started_at)) s, both Slurm arrays done $((done_at - ready_at)) s later," \
    "the suite $(($(date +%s) - started_at)) s"
checks_done "job arrays"
