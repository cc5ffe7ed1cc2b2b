#!/bin/sh
# Usage: run.sh install <source-tree> <prefix> <work-dir> <preset>
#        run.sh find_package|pkg_config <prefix> <standard> <work-dir> <bits> <components> <libdir>
#        run.sh subproject <source-tree> - <work-dir> <bits> <components>
#        run.sh without_valgrind <source-tree> - <work-dir> <preset>
#        run.sh install_tree <build-tree> <prefix> <work-dir>
#        run.sh windows <prefix> <toolchain> <work-dir> <bits> <components> [wine-option...]
#                       or ... <components> - <reason>
# install builds the libraries-only preset in <work-dir> and installs it under <prefix>, as the
# README says. find_package and pkg_config build the consumer against that installation at the
# given C++ standard (20: the CMake consumer sets none and relies on the targets) and run it.
# subproject only configures the consumer over the source tree (the aliases must resolve, the
# C++20 requirement must reach the consumer, no test of the suite may appear).
# without_valgrind builds the container library (the only one that uses Valgrind's headers) of the
# libraries-only preset where those headers cannot be found, as on a machine without Valgrind: the
# compiler's /usr/include is a copy (of links) without them.
# install_tree installs a built Windows tree under <prefix>. windows builds the consumer with the
# tree's MinGW toolchain through find_package (the package's own check of its DLL and import
# library names included) and runs it as a Windows user would: copied beside the installed DLLs
# (a copy of the installed bin/, with nothing else in it) and run under Wine in a fresh prefix,
# with no WINEPATH and no toolchain folder in reach (the wine options select a private 32-bit
# Wine: wine_fresh.sh); "- <reason>" skips the run (exit 77), saying why.
set -eu
way=$1 tree=$2 third=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$work" && mkdir -p "$work"
if [ "$way" = install ]; then
    preset=$5
    rm -rf "$third"
    cmake -S "$tree" --preset "$preset" -B "$work" >/dev/null
    cmake --build "$work" -j 2 >/dev/null
    cmake --install "$work" --prefix "$third" >/dev/null
    echo "consumer: installed $preset under $third"
    exit 0
fi

if [ "$way" = install_tree ]; then
    rm -rf "$third"
    cmake --install "$tree" --prefix "$third" >/dev/null
    echo "consumer: installed $tree under $third"
    exit 0
fi

if [ "$way" = windows ]; then
    toolchain=$third bits=$5 components=$6
    shift 6
    # The toolchain looks for packages under the MinGW root only: the package is named by its
    # folder.
    cmake -S "$here/project" -B "$work" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -Dveltra_DIR="$tree/lib/cmake/veltra" -DVELTRA_COMPONENTS="$components" \
        -DVELTRA_EXPECTED_BITS="$bits" >/dev/null
    cmake --build "$work" >/dev/null
    if [ "${1:-}" = - ]; then
        echo "consumer: built; not run: $2"
        exit 77
    fi
    mkdir "$work/bin"
    cp "$tree/bin/"* "$work/consumer.exe" "$work/bin/"
    output=$("$here/wine_fresh.sh" "$work/wine" "$@" "$work/bin/consumer.exe" | tr -d '\r')
    printf '%s\n' "$output"
    [ "$output" = "consumer: ok" ]
    exit 0
fi

if [ "$way" = without_valgrind ]; then
    headers=$work/sysroot/usr/include
    mkdir -p "$headers"
    for entry in /usr/include/*; do
        [ "${entry##*/}" = valgrind ] || ln -s "$entry" "$headers/"
    done
    hide="-isysroot $work/sysroot"
    # shellcheck disable=SC2086
    if echo '#include <valgrind/memcheck.h>' | g++ $hide -E -x c++ - >/dev/null 2>&1; then
        echo "Valgrind's headers are still found"
        exit 1
    fi
    cmake -S "$tree" --preset "$5" -B "$work/build" -DCMAKE_CXX_FLAGS="$hide" >/dev/null
    cmake --build "$work/build" -j 2 --target veltra_container >/dev/null
    echo "consumer: $5 builds the container library without Valgrind's headers"
    exit 0
fi

bits=$5 components=$6 libdir=${7:-lib}
arch_flag=""
[ "$bits" = 32 ] && arch_flag=-m32
case $way in
subproject)
    cmake -S "$here/project" -B "$work" -DVELTRA_SOURCE_DIR="$tree" \
        -DCMAKE_CXX_FLAGS="$arch_flag" -DVELTRA_COMPONENTS="$components" >/dev/null
    tests=$(cd "$work" && ctest -N | sed -n 's/^Total Tests: //p')
    [ "$tests" = 0 ] || { echo "the subproject registered $tests tests"; exit 1; }
    ! grep -rqs --include=cmake_install.cmake libveltra_system "$work/veltra" ||
        { echo "the subproject has install rules"; exit 1; }
    grep -Eqs -- "-std=(c|gnu)\+\+20" "$work/CMakeFiles/consumer.dir/flags.make" ||
        { echo "the consumer is not compiled as C++20"; exit 1; }
    echo "consumer: subproject configures"
    exit 0
    ;;
find_package)
    standard_flag=""
    [ "$third" = 20 ] || standard_flag=-DCMAKE_CXX_STANDARD=$third
    # shellcheck disable=SC2086
    cmake -S "$here/project" -B "$work" -DCMAKE_PREFIX_PATH="$tree" $standard_flag \
        -DCMAKE_CXX_FLAGS="$arch_flag" -DVELTRA_COMPONENTS="$components" >/dev/null
    cmake --build "$work" >/dev/null
    ;;
pkg_config)
    # shellcheck disable=SC2046,SC2086
    packages=$(printf 'veltra_%s ' $(echo "$components" | tr ';' ' '))
    # shellcheck disable=SC2086
    flags=$(PKG_CONFIG_PATH="$tree/$libdir/pkgconfig" pkg-config --cflags --libs $packages)
    case $flags in *-std=*) echo "pkg-config sets the language level: $flags"; exit 1 ;; esac
    # shellcheck disable=SC2086
    g++ -std=c++$third $arch_flag "$here/project/consumer.cpp" -o "$work/consumer" $flags
    ;;
esac
"$work/consumer"
