#!/bin/sh
# Usage: check_exports.sh <library> <expected-list>
# The library's defined dynamic symbols (a DLL's exports), demangled, must be exactly the
# expected list, once the vague-linkage entities of the header-level types that cross library
# boundaries are set aside (type information and virtual tables of the thrown exception types,
# their inline members, and the throw_on_error sentinel of an ELF library): the dynamic linker
# must bind those to one object per process.
# AddressSanitizer's indicators beside exported variables (__odr_asan.<name>) are its own.
set -eu
# A DLL's exports are the names of its export table (objdump -p), mangled as in ELF; MinGW's
# mangling spells std::ostream out, which the ELF one abbreviates.
exported() {
    case $1 in
    *.dll) objdump -p "$1" |
        sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] \(.*\)$/\1/p' |
        c++filt | sed 's/std::basic_ostream<char, std::char_traits<char> >/std::ostream/g' ;;
    *) nm -D --defined-only -C "$1" | cut -d' ' -f3- |
        grep -Ev '^veltra::system::throws_sentinel::object$' ;;
    esac
}
actual=$(exported "$1" |
    grep -Ev '^(typeinfo for|typeinfo name for|vtable for|VTT for|construction vtable for) ' |
    grep -Ev '^veltra::exception_detail::' |
    grep -Ev '^veltra::exception::' |
    grep -Ev '^__odr_asan[._]' |
    LC_ALL=C sort -u)
expected=$(grep -v '^#' "$2" | grep -v '^$' | LC_ALL=C sort -u)
if [ "$actual" != "$expected" ]; then
    echo "exported symbols of $1 differ from $2 (- expected, + actual):"
    printf '%s\n' "$expected" > "${TMPDIR:-/tmp}/expected.$$"
    printf '%s\n' "$actual" | diff -u "${TMPDIR:-/tmp}/expected.$$" - || true
    rm -f "${TMPDIR:-/tmp}/expected.$$"
    exit 1
fi
echo "exports of $(basename "$1") match"
