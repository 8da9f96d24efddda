# SPDX-License-Identifier: BSD-2-Clause
# bash completion for quarvel(1).
_quarvel() {
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion || return
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD - 1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi

    local command="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            info | decode | verify | play | config | extract)
                command=${words[i]}
                break
                ;;
        esac
    done

    case $prev in
        --crc)
            mapfile -t COMPREPLY < <(compgen -W "verify ignore" -- "$cur")
            return
            ;;
        --deemphasis)
            mapfile -t COMPREPLY < <(compgen -W "auto off" -- "$cur")
            return
            ;;
        --rate)
            mapfile -t COMPREPLY < <(compgen -W "Full Half Quarter" -- "$cur")
            return
            ;;
        --precision)
            local precisions="Integer Floating Mixed Quick"
            [ "$command" = config ] || precisions="Reference $precisions"
            mapfile -t COMPREPLY < <(compgen -W "$precisions" -- "$cur")
            return
            ;;
        --format)
            local formats="s16 s24 s32 f32"
            [ "$command" = extract ] && formats="jsonl binary"
            mapfile -t COMPREPLY < <(compgen -W "$formats" -- "$cur")
            return
            ;;
        --output)
            mapfile -t COMPREPLY < <(compgen -W "Stereo Mono Left Right" -- "$cur")
            return
            ;;
        -f | --file-format | --to)
            mapfile -t COMPREPLY < <(compgen -W "wav flac raw" -- "$cur")
            return
            ;;
        --audio)
            mapfile -t COMPREPLY < <(compgen -W "cubeb simulated none" -- "$cur")
            return
            ;;
        --start | --volume | -j | --jobs | --shard | --flac-level | --pid | --program | --language)
            return
            ;;
        -o | --output-dir)
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return
            ;;
        --file | --files-from | --report)
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return
            ;;
    esac

    local options
    case $command in
        "") options="-h --help -V --version info decode verify play config extract" ;;
        info) options="-h --help --json --frames --decode --dls" ;;
        decode) options="-h --help -f --file-format --to --flac-level --rate --precision --output --format --settings --force --dab --no-metadata --strict --crc --deemphasis --pid --program --language --via-decodefiletofile -q --quiet -o --output-dir -r --recursive -j --jobs --shard --files-from --list --report --verify-input --retry-failed" ;;
        verify) options="-h --help -o --output-dir -r --recursive --files-from -f --file-format --to" ;;
        play) options="-h --help --settings --start --volume --rate --precision --output --audio" ;;
        config) options="-h --help --rate --precision --output --show --file" ;;
        extract) options="-h --help --ancillary --format" ;;
    esac
    if [[ -z $command || $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        return
    fi
    [ "$command" = config ] && return
    # The commands' arguments are files.
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    compopt -o filenames 2>/dev/null
}
complete -F _quarvel quarvel
