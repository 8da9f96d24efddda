#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The command's conventions: usage errors (status 2, a pointer to the help),
# output formats it refuses, headerless PCM, --version, queries that leave
# every file alone, and the manual page and completions that describe it.
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
source "$(dirname "$0")/../lib/checks.sh"

build=${QUARVEL_BUILD:-$QUARVEL_ROOT/build/release}
quarvel=$build/quarvel
sample=$QUARVEL_ROOT/samples/chord.mp2
man_page=$QUARVEL_ROOT/man/quarvel.1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# status COMMAND...: prints the exit status, keeps standard error in $work/err.txt
status() {
    local s=0
    "$@" > "$work/out.txt" 2> "$work/err.txt" || s=$?
    echo "$s"
}

# Usage errors: status 2 and how to get help, for the program and each command.
while IFS='|' read -r hint args; do
    read -ra argv <<< "$args"
    check "usage error '$args': status 2" [ "$(status "$quarvel" "${argv[@]}")" = 2 ]
    check "usage error '$args': says how to get help" grep -qF "Run 'quarvel $hint--help'" "$work/err.txt"
done <<EOF
|
|nope
|--no-such-option
decode |decode
decode |decode $sample
decode |decode $sample $work/a.wav $work/b.wav
decode |decode --rate double $sample $work/a.wav
decode |decode --no-such-option $sample $work/a.wav
decode |decode -f flac $sample $work/a.wav
decode |decode --jobs 2 $sample $work/a.wav
decode |decode -o $work/dir --jobs 0 $sample
info |info
play |play --volume 16 $sample
config |config --precision 7
EOF
# A file that is not there is no usage error: it is named, with status 1.
check "info on a missing file: status 1" [ "$(status "$quarvel" info "$work/missing.mp2")" = 1 ]
check "info on a missing file: says why" grep -q "missing.mp2: cannot open" "$work/err.txt"
check "an unknown command is named" grep -q "'nope' is not a command" <(status "$quarvel" nope >/dev/null; cat "$work/err.txt")
# An unknown option before the command is the program's: named as unknown,
# with the program's help, also when a command follows.
for args in "--bogus" "--bogus info $sample" "-x decode"; do
    read -ra argv <<< "$args"
    check "'$args': status 2" [ "$(status "$quarvel" "${argv[@]}")" = 2 ]
    check "'$args': the option is named unknown" grep -qx "quarvel: unknown option '${argv[0]}'" "$work/err.txt"
    check "'$args': the program's help" grep -qF "Run 'quarvel --help'" "$work/err.txt"
done
# A reader that stops early ends the writer as SIGPIPE does (128 + 13), as
# EXIT STATUS says.
pipe_status=$(set +o pipefail; "$quarvel" decode -q "$sample" - 2>/dev/null | head -c 1 >/dev/null; echo "${PIPESTATUS[0]}")
check "decode into a pipe closed early: status 141" [ "$pipe_status" = 141 ]
check "EXIT STATUS names 141" grep -q "(141, SIGPIPE" "$man_page"
# --audio none plays nowhere, at real time, to the end: the last second of the sample.
started=$(date +%s%N)
check "play --audio none: status 0" [ "$(status "$quarvel" play --audio none --start 5 "$sample")" = 0 ]
check "play --audio none: at real time" [ $(( ($(date +%s%N) - started) / 1000000 )) -ge 900 ]
for command in "" info decode verify play config extract; do
    # shellcheck disable=SC2086
    check "'quarvel $command --help': status 0" [ "$(status "$quarvel" $command --help)" = 0 ]
done

# Output formats it does not write are refused before anything is written.
for ext in mp3 ogg opus m4a aac OGG; do
    check ".$ext refused with status 2" [ "$(status "$quarvel" decode -q "$sample" "$work/out.$ext")" = 2 ]
    check ".$ext refused: names what it writes" grep -q "\.wav.*\.flac.*\.raw.*--file-format raw" "$work/err.txt"
    check ".$ext refused: no file" [ ! -e "$work/out.$ext" ]
done
check "--file-format raw with a .wav name refused" [ "$(status "$quarvel" decode -q -f raw "$sample" "$work/x.wav")" = 2 ]
check "--file-format wav with a .raw name refused" [ "$(status "$quarvel" decode -q -f wav "$sample" "$work/x.raw")" = 2 ]
check "refused names leave no file" [ -z "$(find "$work" -name 'x.*')" ]
check "--file-format wav with a .flac name refused" [ "$(status "$quarvel" decode -q -f wav "$sample" "$work/x.flac")" = 2 ]
check "FLAC from s32 refused" [ "$(status "$quarvel" decode -q --format s32 "$sample" "$work/x.flac")" = 2 ]

# FLAC: by its name or --file-format, into a file or a pipe; its samples are
# the headerless PCM's, and flac finds it sound.
"$quarvel" decode -q -f raw "$sample" "$work/ref16.raw"
"$quarvel" decode -q --format s24 --output left -f raw "$sample" "$work/ref24.raw"
"$quarvel" decode -q "$sample" "$work/named.flac"
"$quarvel" decode -q --format s24 --output left -f flac "$sample" - > "$work/piped.flac"
for f in named:ref16 piped:ref24; do
    flac="$work/${f%%:*}.flac"
    check "FLAC ${f%%:*}: flac -t passes" flac -t -s "$flac"
    flac -d -s -f --force-raw-format --endian=little --sign=signed -o "$work/back.raw" "$flac"
    check "FLAC ${f%%:*}: the samples of the headerless PCM" cmp -s "$work/back.raw" "$work/${f##*:}.raw"
done

# Headerless PCM: the WAV file's data, byte for byte, however it is asked for.
for settings in "" "--rate half --output mono" "--rate quarter --precision quick --output right"; do
    # shellcheck disable=SC2086
    "$quarvel" decode -q $settings "$sample" "$work/ref.wav"
    tail -c +45 "$work/ref.wav" > "$work/ref.pcm"
    # shellcheck disable=SC2086
    {
        "$quarvel" decode -q $settings "$sample" "$work/out.raw"
        "$quarvel" decode -q $settings "$sample" "$work/out.PCM"
        "$quarvel" decode -q $settings --file-format raw "$sample" "$work/noext"
        "$quarvel" decode -q $settings -f raw - - < "$sample" > "$work/stdout.raw"
    }
    for f in out.raw out.PCM noext stdout.raw; do
        check "headerless PCM ($f${settings:+, $settings}) equals the WAV's data" cmp -s "$work/ref.pcm" "$work/$f"
    done
done
"$quarvel" decode "$sample" "$work/told.raw" 2> "$work/told.txt"
check "the description says headerless" grep -q "headerless 16-bit PCM" "$work/told.txt"
head -c 5000 /dev/urandom | tr -d '\377' > "$work/noise.bin"
check "a failed raw conversion: status 1" [ "$(status "$quarvel" decode -q "$work/noise.bin" "$work/none.raw")" = 1 ]
check "a failed raw conversion: no file" [ ! -e "$work/none.raw" ]
if [ -w /dev/full ]; then
    check "raw to a full device: status 4" [ "$(status "$quarvel" decode -q -f raw "$sample" /dev/full)" = 4 ]
    check "raw to a full device: Write error." grep -qx "quarvel: /dev/full: Write error." "$work/err.txt"
fi

# --version: the command's version and the library's, which is the project's.
project_version=$(sed -n 's/^project(quarvel VERSION \([0-9.]*\).*/\1/p' "$QUARVEL_ROOT/CMakeLists.txt")
"$quarvel" --version > "$work/version.txt"
check "--version names the command's version" [ "$(sed -n 1p "$work/version.txt")" = "quarvel $project_version" ]
check "--version names the library's version" grep -q "^libquarvel $project_version " "$work/version.txt"
check "the manual page has the same version" grep -q "^\.TH QUARVEL 1 .*\"quarvel $project_version\"" "$man_page"

# Queries create and change no file: not in the home or configuration folder,
# not in the current one, not beside the executable (a folder of the user's,
# where the settings would otherwise go). The command is found on PATH, as a
# user starts it.
mkdir -p "$work/alone/bin" "$work/alone/home" "$work/alone/config" "$work/alone/cwd"
cp "$quarvel" "$work/alone/bin/quarvel"
cp "$sample" "$work/alone/chord.mp2"
alone() {
    (cd "$work/alone/cwd" && env -u QUARVEL_INI HOME="$work/alone/home" XDG_CONFIG_HOME="$work/alone/config" \
        PATH="$work/alone/bin:$PATH" quarvel "$@")
}
listing() { find "$work/alone" -printf '%p %s %T@\n' | sort; }
listing > "$work/before.txt"
alone info "$work/alone/chord.mp2" > /dev/null
alone --help > /dev/null
alone --version > /dev/null
alone info --help > /dev/null
alone decode --help > /dev/null
alone decode -q "$work/alone/chord.mp2" "$work/out-alone.wav"  # no --settings: no settings file either
listing > "$work/after.txt"
check "info, --help, --version and decode without --settings create or change no file" \
    cmp -s "$work/before.txt" "$work/after.txt"
# decode --settings reads the settings and writes nothing either.
alone decode -q --settings "$work/alone/chord.mp2" "$work/out-settings.wav"
listing > "$work/after.txt"
check "decode --settings creates or changes no file" cmp -s "$work/before.txt" "$work/after.txt"
# The same set-up sees a settings file appear when the settings are stored.
alone config --rate quarter
check "config writes the settings beside a user's own executable" [ -s "$work/alone/bin/QUARVEL.INI" ]

# The manual page: renders without warnings and names every option of every command.
man --warnings -E UTF-8 -l "$man_page" > "$work/man.txt" 2> "$work/man-warnings.txt" || true
check "the manual page renders" grep -q "quarvel decode" "$work/man.txt"
check "the manual page renders without warnings" [ ! -s "$work/man-warnings.txt" ]
source "$QUARVEL_ROOT/completions/quarvel.bash"
complete_words() {  # complete_words WORD...: what bash completion offers for the last word
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _quarvel 2> /dev/null || true  # compopt fails outside a real completion
    printf '%s\n' "${COMPREPLY[@]}"
}
for command in "" info decode verify play config extract; do
    # shellcheck disable=SC2086
    mapfile -t options < <("$quarvel" $command --help | grep -oE '(^|[ ,])--?[a-zA-Z][a-z-]*' | tr -d ' ,' | sort -u)
    offered=$(complete_words quarvel $command -)
    for option in "${options[@]}"; do
        check "manual page names ${command:-quarvel} $option" grep -qF -- "$option" "$work/man.txt"
        check "bash completes ${command:-quarvel} $option" grep -qxF -- "$option" <<< "$offered"
        check "zsh completion knows $option" grep -qF -- "$option" "$QUARVEL_ROOT/completions/_quarvel"
    done
done
check "bash completes a command" [ "$(complete_words quarvel de)" = decode ]
check "bash completes a rate" [ "$(complete_words quarvel decode --rate Q)" = Quarter ]
check "bash completes a file format" [ "$(complete_words quarvel decode -f '' | tr '\n' ' ')" = "wav flac raw " ]
check "bash completes files for decode" grep -qx "$sample" <(complete_words quarvel decode "${sample%.mp2}")
check "zsh reads its completion" zsh -n "$QUARVEL_ROOT/completions/_quarvel"

checks_done "command-line conventions"
