#!/bin/sh
# Usage: check_imports.sh <library> [<function>...]
# The functions of sibling libraries that <library> binds to (its undefined dynamic symbols in
# namespace veltra, demangled, less the platform layer's) must be exactly the given ones.
set -eu
library=$1
shift
actual=$(nm -D --undefined-only -C "$library" | sed 's/^ *[A-Za-z] //' |
    grep '^veltra::' | grep -v '^veltra::platform::' | LC_ALL=C sort -u)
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
