#!/bin/sh
# Usage: compare_exports.sh <linux-tree> <windows-dir>
# Compares the exports of every DLL of the suite in <windows-dir> (a Windows tree's bin/, or an
# installed one) with those of the Linux library of the same name built in <linux-tree>, of the
# same address model (check_exports.sh --compare). Fails if any pair differs.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
status=0
for dll in "$2"/veltra_*-vc80-mt*.dll; do
    name=$(basename "$dll" .dll)
    library=$(find "$1/src" -name "lib$name.so" | head -n 1)
    if [ -z "$library" ]; then
        echo "no lib$name.so in $1"
        status=1
        continue
    fi
    "$here/check_exports.sh" --compare "$library" "$dll" || status=1
done
exit $status
