#!/bin/sh
# Usage: run.sh find_package|pkg_config <build-tree> <install-prefix> <work-dir> <bits> <components>
#        run.sh subproject <source-tree> - <work-dir> <bits> <components>
# find_package and pkg_config install the build tree, build the consumer and run it; subproject
# only configures the consumer over the source tree (the aliases must resolve, no test of the
# suite may appear), which is what differs from the installed use.
set -eu
way=$1 tree=$2 prefix=$3 work=$4 bits=$5 components=$6
here=$(cd "$(dirname "$0")" && pwd)
arch_flag=""
[ "$bits" = 32 ] && arch_flag=-m32

rm -rf "$work" && mkdir -p "$work"
case $way in
subproject)
    cmake -S "$here/project" -B "$work" -DVELTRA_SOURCE_DIR="$tree" \
        -DCMAKE_CXX_FLAGS="$arch_flag" -DVELTRA_COMPONENTS="$components" >/dev/null
    tests=$(cd "$work" && ctest -N | sed -n 's/^Total Tests: //p')
    [ "$tests" = 0 ] || { echo "the subproject registered $tests tests"; exit 1; }
    ! grep -rqs --include=cmake_install.cmake libveltra_system "$work/veltra" ||
        { echo "the subproject has install rules"; exit 1; }
    echo "consumer: subproject configures"
    exit 0
    ;;
esac
cmake --install "$tree" >/dev/null
case $way in
find_package)
    cmake -S "$here/project" -B "$work" -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_CXX_FLAGS="$arch_flag" -DVELTRA_COMPONENTS="$components" >/dev/null
    cmake --build "$work" >/dev/null
    ;;
pkg_config)
    packages=$(printf 'veltra_%s ' $(echo "$components" | tr ';' ' '))
    # shellcheck disable=SC2046
    PKG_CONFIG_PATH="$prefix/lib/pkgconfig" \
        g++ $arch_flag "$here/project/consumer.cpp" -o "$work/consumer" \
        $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs $packages)
    ;;
esac
"$work/consumer"
