#!/bin/sh
# Usage: check_exports.sh <library> <expected-list>
#        check_exports.sh --compare <elf-library> <dll>
# The library's defined dynamic symbols (a DLL's exports), demangled, must be exactly the
# expected list, once the vague-linkage entities of the header-level types that cross library
# boundaries are set aside (type information and virtual tables of the thrown exception types,
# their inline members): the dynamic linker must bind those to one object per process.
# The second form compares a Linux library with the DLL of the same library the same way, with
# "long long" read as "long" on both sides (where the 64-bit systems differ: size_t and int64_t).
# AddressSanitizer's indicators beside exported variables (__odr_asan.<name>) are its own.
set -eu
# A DLL's exports are the names of its export table (objdump -p), mangled as in ELF; MinGW's
# mangling spells std::ostream out, which the ELF one abbreviates.
exported() {
    case $1 in
    *.dll) objdump -p "$1" |
        sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] \(.*\)$/\1/p' |
        c++filt | sed 's/std::basic_ostream<char, std::char_traits<char> >/std::ostream/g' ;;
    *) nm -D --defined-only -C "$1" | cut -d' ' -f3- ;;
    esac |
        grep -Ev '^(typeinfo for|typeinfo name for|vtable for|VTT for|construction vtable for) ' |
        grep -Ev '^veltra::exception_detail::' |
        grep -Ev '^veltra::exception::' |
        grep -Ev '^__odr_asan[._]' |
        LC_ALL=C sort -u
}

# "long long" read as "long", in types and in the suffixes of numbers (1ll, 1ull).
as_long() {
    sed 's/long long/long/g; s/\([0-9]u\{0,1\}l\)l\b/\1/g'
}

# Prints the difference of two lists: - the first, + the second.
show_difference() {
    printf '%s\n' "$1" > "${TMPDIR:-/tmp}/first.$$"
    printf '%s\n' "$2" | diff -u "${TMPDIR:-/tmp}/first.$$" - | tail -n +3 || true
    rm -f "${TMPDIR:-/tmp}/first.$$"
}

if [ "$1" = --compare ]; then
    elf=$(exported "$2" | as_long | LC_ALL=C sort -u)
    dll=$(exported "$3" | as_long | LC_ALL=C sort -u)
    if [ "$elf" != "$dll" ]; then
        echo "exports of $(basename "$2") (-) and $(basename "$3") (+) differ:"
        show_difference "$elf" "$dll"
        exit 1
    fi
    echo "exports of $(basename "$2") and $(basename "$3") match"
    exit 0
fi

actual=$(exported "$1")
expected=$(grep -v '^#' "$2" | grep -v '^$' | LC_ALL=C sort -u)
if [ "$actual" != "$expected" ]; then
    echo "exported symbols of $1 differ from $2 (- expected, + actual):"
    show_difference "$expected" "$actual"
    exit 1
fi
echo "exports of $(basename "$1") match"
