#!/usr/bin/env bash
# Usage: wine_run.sh <prefix> <runtime-folders> [--root <folder> <trap-numbers>] <program> [arg...]
# Runs a Windows program of the tree under Wine, in the tree's own Wine prefix (created on first
# use), with the MinGW run-time DLLs found through WINEPATH (<runtime-folders>: colon-separated).
# Wine's own diagnostics are silenced, so that a test's output is the program's.
#
# --root: 32-bit Wine from a private root under the i386 emulator (wine_select.sh).
#
# One Wine server per prefix serves every program of a test run: starting one costs seconds, and
# every test is a program of its own. It is started here, under a lock and with no descriptor of
# ours but /dev/null, before the program, and so are the prefix's own processes: a server or
# service that holds a test's output pipe (Wine starts them with the descriptors of the program
# that needed them) keeps it open for as long as it runs, and CTest waits for that pipe.
set -eu
prefix=$1
folders=$2
shift 2
# shellcheck source=wine_select.sh
. "$(dirname "$0")/wine_select.sh"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
WINEPATH=$(printf '%s' "$folders" | sed 's|\([^:]*\)|Z:\1|g; s|:Z:|;Z:|g')
export WINEPATH
mkdir -p "$prefix"
(
    flock 9
    if [ ! -f "$prefix/.ready" ]; then
        "$wine" wineboot --init </dev/null >/dev/null 2>&1
        wineserver --wait
        touch "$prefix/.ready"
    fi
    (
        for fd in /proc/self/fd/*; do
            fd=${fd##*/}
            ((fd > 2)) && eval "exec $fd>&-"
        done
        # A new server starts the prefix's own processes with the first program: start them now.
        if wineserver --persistent=300 </dev/null >/dev/null 2>&1; then
            "$wine" wineboot </dev/null >/dev/null 2>&1 || true
        fi
    )
) 9>"$prefix.lock"
exec "$wine" "$@"
