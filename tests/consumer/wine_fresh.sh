#!/usr/bin/env bash
# Usage: wine_fresh.sh <wine-prefix> [--root <folder> <trap-numbers>] <program> [argument...]
# Runs a Windows program under Wine in a new prefix made for it and removed afterwards, with no
# WINEPATH: the program finds its DLLs only where Windows looks, beside it and in the system's
# folders. Wine's server is started first with no descriptor of ours, so that it keeps no pipe of
# the caller open after the program ends; it is stopped at the end. --root: a private 32-bit
# Wine (cmake/wine_select.sh).
set -eu
WINEPREFIX=$1
shift
# shellcheck source=../../cmake/wine_select.sh
. "$(dirname "$0")/../../cmake/wine_select.sh"
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset WINEPATH
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX"' EXIT
"$wine" wineboot --init </dev/null >/dev/null 2>&1
wineserver --wait
(
    for fd in /proc/self/fd/*; do
        fd=${fd##*/}
        ((fd > 2)) && eval "exec $fd>&-"
    done
    wineserver --persistent </dev/null >/dev/null 2>&1
)
"$wine" "$@"
