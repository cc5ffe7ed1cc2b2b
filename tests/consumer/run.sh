#!/bin/sh
# Usage: run.sh find_package|pkg_config <build-tree> <install-prefix> <work-dir> <bits> <components>
set -eu
way=$1 tree=$2 prefix=$3 work=$4 bits=$5 components=$6
here=$(cd "$(dirname "$0")" && pwd)
arch_flag=""
[ "$bits" = 32 ] && arch_flag=-m32

cmake --install "$tree" >/dev/null
rm -rf "$work" && mkdir -p "$work"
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
