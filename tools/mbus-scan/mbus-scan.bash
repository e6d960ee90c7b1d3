# Bash completion for mbus-scan: subcommands, their options, the values an option takes
# (radio modes by name, baud rates, parities, gateway models), serial devices for --serial and
# file names where a file is asked for.
# The subcommands and the options are read from the tool's own --help, so that they are
# always those of the mbus-scan being completed. Installed as
# share/bash-completion/completions/mbus-scan; to try it without installing:
#   source tools/mbus-scan/mbus-scan.bash

# The subcommands: the lines under "Subcommands:" of `mbus-scan --help`.
_mbus_scan_subcommands() {
    "$1" --help 2>/dev/null | sed -n '/^Subcommands:/,$ s/^  \([a-z][a-z-]*\) .*/\1/p'
}

# The options of a subcommand: the names at the start of its --help's option lines
# ("  -g,--gateway TEXT REQUIRED" gives -g and --gateway).
_mbus_scan_options() {
    "$1" "$2" --help 2>/dev/null | sed -n 's/^  \(-[^ ]*\).*/\1/p' | tr ',' '\n'
}

_mbus_scan() {
    local tool=${COMP_WORDS[0]} cur=${COMP_WORDS[COMP_CWORD]} prev=""
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()

    # The subcommand: the first word after the program that is not an option.
    local subcommand="" i
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i]} != -* ]]; then
            subcommand=${COMP_WORDS[i]}
            break
        fi
    done

    if [[ -z $subcommand ]]; then
        if [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W "--help --version" -- "$cur")
        else
            mapfile -t COMPREPLY < <(compgen -W "$(_mbus_scan_subcommands "$tool")" -- "$cur")
        fi
        return 0
    fi

    # The value of the option before the word.
    case $prev in
        -m | --mode)
            mapfile -t COMPREPLY < <(compgen -W "S1 T1 N1 N2 T1+C1" -- "$cur")
            return 0
            ;;
        -b | --baud)
            mapfile -t COMPREPLY < <(compgen -W "300 600 1200 2400 4800 9600 19200 38400" -- "$cur")
            return 0
            ;;
        --model)
            mapfile -t COMPREPLY < <(compgen -W "20158 20252" -- "$cur")
            return 0
            ;;
        --fcb)
            mapfile -t COMPREPLY < <(compgen -W "set clear" -- "$cur")
            return 0
            ;;
        --parity)
            mapfile -t COMPREPLY < <(compgen -W "even none odd" -- "$cur")
            return 0
            ;;
        --serial)
            # The terminals a serial M-Bus master can be: USB and RS-232 ports, pseudo-terminals
            # (the simulator's), and the USB ones by their stable names.
            local devices=() restore
            restore=$(shopt -p nullglob)
            shopt -s nullglob
            devices=(/dev/tty* /dev/pts/[0-9]* /dev/serial/by-id/*)
            eval "$restore"
            mapfile -t COMPREPLY < <(compgen -W "${devices[*]}" -- "$cur")
            return 0
            ;;
        -o | --out | --config | --keys | --scenario)
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            compopt -o filenames 2>/dev/null
            return 0
            ;;
        --out-dir)
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            compopt -o filenames 2>/dev/null
            return 0
            ;;
        -g | --gateway | -a | --address | -p | --port | -c | --channel | -d | --duration | -k | --key | \
            --repeat | --cut-after | --mod-start | --reception | --tcp | --connect-timeout)
            return 0  # a value of the user's own
            ;;
    esac

    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_mbus_scan_options "$tool" "$subcommand")" -- "$cur")
        return 0
    fi
    case $subcommand in
        decode | report)
            # Their inputs are files.
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            compopt -o filenames 2>/dev/null
            ;;
        help)
            mapfile -t COMPREPLY < <(compgen -W "$(_mbus_scan_subcommands "$tool")" -- "$cur")
            ;;
    esac
    return 0
}

complete -F _mbus_scan mbus-scan
