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
            info | decode | play | config)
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
            mapfile -t COMPREPLY < <(compgen -W "s16 s24 s32 f32" -- "$cur")
            return
            ;;
        --output)
            mapfile -t COMPREPLY < <(compgen -W "Stereo Mono Left Right" -- "$cur")
            return
            ;;
        -f | --file-format)
            mapfile -t COMPREPLY < <(compgen -W "wav raw" -- "$cur")
            return
            ;;
        --audio)
            mapfile -t COMPREPLY < <(compgen -W "cubeb simulated none" -- "$cur")
            return
            ;;
        --start | --volume | -j | --jobs | --shard)
            return
            ;;
        -o | --output-dir)
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return
            ;;
        --file)
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return
            ;;
    esac

    local options
    case $command in
        "") options="-h --help -V --version info decode play config" ;;
        info) options="-h --help --json --dls" ;;
        decode) options="-h --help -f --file-format --rate --precision --output --format --settings --force --dab --strict --crc --via-decodefiletofile -q --quiet -o --output-dir -r --recursive -j --jobs --shard" ;;
        play) options="-h --help --settings --start --volume --rate --precision --output --audio" ;;
        config) options="-h --help --rate --precision --output --show --file" ;;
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
