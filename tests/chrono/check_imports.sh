#!/bin/sh
# Usage: check_imports.sh <library> [<function>...]
#        check_imports.sh --from <module> <dll> <function>...
# The first form: the functions of sibling libraries that <library> binds to (an ELF library's
# undefined dynamic symbols, a DLL's import table), demangled, in namespace veltra and less the
# platform layer's, must be exactly the given ones.
# The second form: <dll> imports each given function from <module>, named as in its import table
# (e.g. KERNEL32.dll), among others.
set -eu

# "<module> <name>" for each entry of a DLL's import tables (objdump -p), names demangled.
dll_imports() {
    objdump -p "$1" | awk '
        /^\tDLL Name: / { module = $3 }
        /^\t[0-9a-f]+\t +[0-9]+  / { print module, $3 }' | c++filt
}

if [ "$1" = --from ]; then
    module=$2
    library=$3
    shift 3
    imports=$(dll_imports "$library" | sed -n "s/^$module //p")
    missing=""
    for function in "$@"; do
        printf '%s\n' "$imports" | grep -qxF "$function" || missing="$missing $function"
    done
    if [ -n "$missing" ]; then
        echo "$(basename "$library") does not import from $module:$missing"
        exit 1
    fi
    echo "$(basename "$library") imports from $module: $*"
    exit 0
fi

library=$1
shift
case $library in
*.dll) imported=$(dll_imports "$library" | cut -d' ' -f2-) ;;
*) imported=$(nm -D --undefined-only -C "$library" | sed 's/^ *[A-Za-z] //') ;;
esac
actual=$(printf '%s\n' "$imported" | grep '^veltra::' | grep -v '^veltra::platform::' |
    LC_ALL=C sort -u || true)
expected=$(printf '%s\n' "$@" | grep -v '^$' | LC_ALL=C sort -u || true)
if [ "$actual" != "$expected" ]; then
    echo "imports of $library differ:"
    echo "expected:"
    printf '%s\n' "$expected"
    echo "actual:"
    printf '%s\n' "$actual"
    exit 1
fi
echo "imports of $(basename "$library") match"
