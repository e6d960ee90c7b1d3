#!/usr/bin/env bash
# The bash completion of mbus-scan, as bash runs it: the script is sourced in a fresh shell,
# `complete -p` must name its function, and the function, given the words of a command line,
# must offer what the built tool takes.
#   completion_test.sh MBUS_SCAN COMPLETION_SCRIPT
set -uo pipefail
tool=$1 script=$2
failures=0

# The completions for a command line whose last word is being completed.
complete_line() {
    bash -c '
        source "$1"; shift
        COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
        _mbus_scan
        printf "%s\n" "${COMPREPLY[@]}"' _ "$script" "$tool" "$@"
}

expect() {  # expect WHAT WORDS... -- the completions must hold every WHAT word
    local wanted=$1; shift
    local got
    got=$(complete_line "$@" | tr '\n' ' ')
    for word in $wanted; do
        if [[ " $got" != *" $word "* ]]; then
            echo "FAIL: mbus-scan $*: wanted $word, got: $got" >&2
            failures=$((failures + 1))
        fi
    done
}

refuse() {  # refuse WHAT WORDS... -- none of the WHAT words may be offered
    local unwanted=$1; shift
    local got
    got=$(complete_line "$@" | tr '\n' ' ')
    for word in $unwanted; do
        if [[ " $got" == *" $word "* ]]; then
            echo "FAIL: mbus-scan $*: $word offered: $got" >&2
            failures=$((failures + 1))
        fi
    done
}

registered=$(bash -c 'source "$1"; complete -p mbus-scan' _ "$script")
if [[ "$registered" != "complete -F _mbus_scan mbus-scan" ]]; then
    echo "FAIL: complete -p mbus-scan says: $registered" >&2
    failures=$((failures + 1))
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/frames"
touch "$work/frames/EDC.hex" "$work/frames/kam.hex" "$work/keys.txt"

expect "decode demo"                 ""
expect "wired wireless"              wi
refuse "decode demo report"          wi
expect "--help --version"            --
expect "decode wired wireless demo report" help ""
expect "-g --gateway -p --port -m --mode -c --channel -k --key --keys -d --duration -j --json" wireless -
expect "-j --json -k --key --keys --wireless --all --repeat" decode -
expect "--baud -b --primary --secondary --fcb" wired -
expect "T1 T1+C1"                    wireless -m T
expect "S1 T1 N1 N2 T1+C1"           wireless --mode ""
expect "2400 9600"                   wired --baud ""
expect "set clear"                   wired --fcb ""
expect "--serial --tcp --parity --no-echo-cancel --connect-timeout" wired --
expect "even none odd"               wired --serial /dev/tty --parity ""
expect "/dev/tty"                    wired --serial /dev/tt
refuse "/dev/null /dev/zero"         wired --serial /dev/
refuse "wired"                       wired --tcp ""
expect "20252"                       wireless --model 2
expect "$work/frames/EDC.hex"        decode "$work/frames/E"
expect "$work/keys.txt"              wireless --keys "$work/k"
refuse "wired"                       wireless --gateway ""

if ((failures > 0)); then
    echo "$failures completion checks failed" >&2
    exit 1
fi
echo "bash completion: every check passed"
